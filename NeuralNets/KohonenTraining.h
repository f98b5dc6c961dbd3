// KohonenTraining: making a map from rows of data, or training an existing
// one further (the archive case: an old map refreshed with new data keeps
// its units' meaning).
//
// Two modes. Batch: every epoch finds each row's exact winner (the unit
// TKohonenNetwork::BestMatch chooses), then sets each unit to the
// neighbourhood-weighted mean of the rows, sum h(d(winner, unit)) x / sum
// h(d(winner, unit)); a unit whose weights sum to 0 keeps its weights.
// Online: the rows in an order shuffled from the seed every epoch, each row
// moving every unit by rate * h(d(winner, unit)) * (x - w). d is the grid
// distance of GridGeometry, so hexagonal and toroidal maps train too.
//
// Determinism. The same rows, options and seed give the same map bit for
// bit, whatever the number of threads, the block size or the way the rows
// are split between machines. Every sum over rows is taken in fixed point:
// each input column is scaled by the power of two that puts the column's
// largest magnitude just below 2^62 (the maximum does not depend on the
// order in which rows are seen), each value is truncated to a 64-bit integer
// there, and the integers are summed in 128 bits. Integer sums are exact, so
// they do not depend on their order; the loss is one truncation per value
// below 2^-62 of the column's largest magnitude. What follows the sums (the
// smoothing over the grid, the division) runs in one place in a fixed order.
//
// Layers. Everything here is single-threaded. The per-block steps (scale,
// sums for the principal components, batch sums) take a block of rows and
// fill an accumulator that the caller owns, so a driver may run blocks on
// several threads or machines and merge the accumulators in any order.
// TrainMap drives a whole training through a BlockRunner that the caller
// may make parallel.
//
// Errors. Every refusal of options or data is a TException, category "Bad
// Parameter", with a one-line message; nothing is changed when one is
// thrown before training starts.
#ifndef KOHPORT_NEURALNETS_KOHONENTRAINING_H
#define KOHPORT_NEURALNETS_KOHONENTRAINING_H

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "NeuralNets/GridTopology.h"
#include "NeuralNets/TKohonenNetwork.h"

namespace kohport {

// A signed 128-bit integer: the fixed-point sums.
__extension__ typedef __int128 FixedSum;

enum class TrainingMode { Batch, Online };
enum class Neighbourhood { Gaussian, Bubble, CutGaussian };
// Linear: the radius (and, online, the rate) goes in a straight line from its
// start to its end. Exponential: the radius goes geometrically, and the rate
// by the inverse-time rule a0 * C / (C + t), C chosen so that it ends at a1.
enum class Schedule { Linear, Exponential };
enum class Initialisation { Random, Pca, Map };

// Names as the command line and Python spell them: "batch", "online";
// "gaussian", "bubble", "cutgaussian"; "linear", "exponential"; "random",
// "pca", "map". The parsers take exactly these words and throw TException
// ("Bad Parameter") naming the word and the choices otherwise.
const char* TrainingModeName(TrainingMode mode) noexcept;
const char* NeighbourhoodName(Neighbourhood neighbourhood) noexcept;
const char* ScheduleName(Schedule schedule) noexcept;
TrainingMode ParseTrainingMode(const std::string& word);
Neighbourhood ParseNeighbourhood(const std::string& word);
Schedule ParseSchedule(const std::string& word);

struct TrainingOptions {
  TrainingMode mode = TrainingMode::Batch;
  Neighbourhood neighbourhood = Neighbourhood::Gaussian;
  Schedule schedule = Schedule::Linear;
  int epochs = 100;
  // The radius from radius0 to radius1 over the epochs; radius0 defaults to
  // DefaultStartRadius of the grid.
  std::optional<double> radius0;
  double radius1 = 1.0;
  // Online only: the rate from rate0 to rate1 over the steps.
  double rate0 = 0.05;
  double rate1 = 0.01;
  std::uint64_t seed = 0;
};

// Refuses options no training can use: epochs below 1, a radius or rate
// that is negative or not finite, an exponential schedule with a radius (or,
// online, a rate) of 0.
void CheckTrainingOptions(const TrainingOptions& options);

// The default start radius, as R kohonen chooses it: the value that covers
// two thirds of all unit-to-unit grid distances (the 2/3 quantile, R's
// default "type 7" interpolation, of the units x units distances, the zero
// distances of each unit to itself included). 0 for a single unit.
double DefaultStartRadius(const GridGeometry& grid);

// The radius of epoch `epoch` of `epochs` (the schedule at t = epoch /
// (epochs - 1), t = 0 for a single epoch): linear r0 (1 - t) + r1 t, which
// gives r0 and r1 exactly at the ends; exponential r0 (r1 / r0)^t.
double ScheduledRadius(const TrainingOptions& options, double r0, int epoch);
// The online rate at step `step` of `steps` (one step per row per epoch):
// linear, or the inverse-time rule a0 C / (C + step) with C = last * a1 /
// (a0 - a1), last = steps - 1, so it ends at a1 (constant when a0 == a1).
double ScheduledRate(const TrainingOptions& options, long long step, long long steps);

// The neighbourhood weight h at grid distance d for radius r: gaussian
// exp(-d^2 / 2r^2); bubble 1 where d <= r, 0 elsewhere; cut gaussian the
// gaussian where d <= r, 0 elsewhere. At r == 0 every kind is 1 at d == 0
// and 0 elsewhere.
double NeighbourhoodWeight(Neighbourhood neighbourhood, double d, double r);

// Rows of data in memory: row r's `inputs` values at rows + r * stride.
struct TrainingRows {
  const double* rows = nullptr;
  long long count = 0;
  int inputs = 0;
  int stride = 0;
  const double* Row(long long r) const { return rows + r * stride; }
};

// ---- Per-block steps -----------------------------------------------------

// The fixed-point scale of the input columns: the largest magnitude of each
// column over all rows. Blocks of rows are added in any order and scales
// merged in any order with the same result.
class TrainingScale {
 public:
  explicit TrainingScale(int inputs = 0);
  // Adds rows [0, rows.count) of a block whose first row is row `firstRow`
  // of the whole data. Throws TException ("Bad Parameter") naming the row
  // (firstRow + r) and column (from 1) of the first value, in row order,
  // that is not finite; the scale is unchanged then.
  void Add(const TrainingRows& rows, long long firstRow);
  void Merge(const TrainingScale& other);
  int Inputs() const { return static_cast<int>(maxAbs.size()); }
  // The factors: a value x of column i is the integer trunc(x * ToFixed(i));
  // an integer sum s stands for s * FromFixed(i).
  double ToFixed(int i) const;
  double FromFixed(int i) const;

  std::vector<double> maxAbs;
};

// Fixed-point column sums of a block of rows, for the principal components
// of the data: pass 1 sums the rows (for the mean), pass 2 the products of
// the centred values.
struct PcaSums {
  long long rows = 0;
  std::vector<FixedSum> sums;      // inputs
  std::vector<FixedSum> products;  // inputs x inputs, upper triangle used
  void Merge(const PcaSums& other);
};
// Pass 1 over a block. `sums` must be empty or sized by an earlier call.
void AddPcaMeans(const TrainingRows& rows, const TrainingScale& scale, PcaSums& sums);
// The mean of every column from the merged pass-1 sums.
std::vector<double> PcaMean(const PcaSums& sums, const TrainingScale& scale);
// Pass 2 over a block: products of (x - mean), scaled by twice the column
// scale (|x - mean| is at most twice the largest magnitude).
void AddPcaProducts(const TrainingRows& rows, const TrainingScale& scale,
                    const std::vector<double>& mean, PcaSums& sums);
// The linear initialisation from the merged pass-2 sums: every unit at
// mean + p1 sqrt(l1) v1 + p2 sqrt(l2) v2, where v1, v2 are the covariance
// matrix's two leading eigenvectors (largest component made positive), l1,
// l2 their eigenvalues, and p1, p2 the unit's position on the grid's two
// longest axes (the longer one along v1) scaled to [-1, 1]. A 1-D grid
// uses v1 alone; grids of more dimensions their two largest axes. Weights
// row-major, units x inputs.
std::vector<double> PcaInitialWeights(const PcaSums& products, const std::vector<double>& mean,
                                      const TrainingScale& scale, const GridGeometry& grid);

// The rows whose values make the random initialisation: `units` distinct row
// numbers in [0, rows), drawn from `seed`, unit u taking the u-th. Throws
// TException ("Bad Parameter") when there are fewer rows than units.
std::vector<long long> RandomInitialRows(long long rows, int units, std::uint64_t seed);

// Per-winner fixed-point sums of one batch epoch: for every unit, how many
// rows it won and the sum of those rows. Merge in any order.
struct BatchSums {
  BatchSums() = default;
  BatchSums(int units, int inputs);
  int units = 0;
  int inputs = 0;
  std::vector<long long> counts;  // units
  std::vector<FixedSum> sums;     // units x inputs
  void Merge(const BatchSums& other);
  void Clear();
};

// One block of a batch epoch: the winner of every row (exact, as
// BestMatchBatch finds it), written to winners[r], and each row added to its
// winner's sums. winners[r] holds on entry the row's winner of the last
// epoch, or -1: the search starts from it (BestMatchBatchFrom), which late in
// training is almost always the winner again. Throws as BestMatchBatch does,
// before `sums` changes.
void AddBatchBlock(const TKohonenNetwork& map, const TrainingRows& rows, const TrainingScale& scale,
                   BatchSums& sums, int* winners);

// The end of a batch epoch: every unit u whose neighbourhood weights sum to
// more than 0 becomes sum_w h(d(w, u)) S_w / sum_w h(d(w, u)) n_w over the
// winners w (S_w, n_w: the merged sums and counts). The smoothing avoids a
// units x units loop where the neighbourhood allows: the gaussian on a
// rectangular grid one axis at a time, the bubble on 1-D and 2-D grids as
// exact window sums along the rows.
class BatchSmoother {
 public:
  explicit BatchSmoother(const GridGeometry& grid);
  ~BatchSmoother();
  BatchSmoother(const BatchSmoother&) = delete;
  BatchSmoother& operator=(const BatchSmoother&) = delete;
  void Apply(TKohonenNetwork& map, const BatchSums& sums, const TrainingScale& scale,
             Neighbourhood neighbourhood, double radius) const;
  // The grid distance of units u and v (GridGeometry::Distance, from a table).
  double Distance(int u, int v) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl;
};

// One online step: the row's winner (BestMatch) moves every unit u by
// rate * h(d(winner, u)) * (x - w_u). Returns the winner.
int OnlineStep(TKohonenNetwork& map, const BatchSmoother& grid, const double* row,
               Neighbourhood neighbourhood, double radius, double rate);

// The order of the rows in online epoch `epoch`: a permutation of [0, rows)
// drawn from the seed and the epoch.
std::vector<long long> OnlineOrder(long long rows, std::uint64_t seed, int epoch);

// ---- Whole trainings -----------------------------------------------------

// Runs body(block, slot) once for every block in [0, blocks), perhaps on
// several threads at once; `slot` in [0, Slots()) tells which accumulator the
// call may use (no two calls at the same time share a slot). Exceptions:
// the one of the lowest failed block is rethrown once every call has ended.
class BlockRunner {
 public:
  virtual ~BlockRunner() = default;
  virtual int Slots() const { return 1; }
  virtual void Run(long long blocks, const std::function<void(long long, int)>& body);
};

// What TrainMap reports after every epoch.
struct EpochReport {
  int epoch = 0;  // from 0
  int epochs = 0;
  double radius = 0.0;
  double rate = 0.0;     // online: the rate at the epoch's first step; batch: 0
  double seconds = 0.0;  // the epoch's training, without the measuring
  bool measured = false;
  double quantisationError = 0.0;  // after the epoch, when measured
  double topographicError = 0.0;
};

struct TrainingSetup {
  TrainingOptions options;
  Initialisation init = Initialisation::Pca;
  // Random and pca: the grid to make. Map: ignored; the map's own grid.
  std::vector<int> sizes;
  Topology topology;
  // Map: the map to start from (its weights are copied; it is not changed).
  const TKohonenNetwork* initialMap = nullptr;
  int blockRows = 4096;
  // Whether each epoch report carries the quality of the map after it
  // (one more pass over the rows per epoch).
  bool measure = false;
};

// A new map trained on `rows` as `setup` says: checks everything first
// (options, sizes and topology, the initial map's width against the rows',
// enough rows for a random start, every value finite), then initialises and
// trains. `report`, when given, runs after every epoch. The map is the same
// for any runner and any blockRows.
std::unique_ptr<TKohonenNetwork> TrainMap(
    const TrainingRows& rows, const TrainingSetup& setup, BlockRunner& runner,
    const std::function<void(const EpochReport&)>& report = {});

// A new map of the grid `sizes` and `topology`, with `weights` (units x
// inputs, row-major).
std::unique_ptr<TKohonenNetwork> NewTrainingMap(const std::vector<int>& sizes, Topology topology,
                                                int inputs, const std::vector<double>& weights);

}  // namespace kohport

#endif
