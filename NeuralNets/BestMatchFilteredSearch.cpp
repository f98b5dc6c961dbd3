#include "NeuralNets/BestMatchFilteredSearch.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <utility>

#include "common/TargetClones.h"

namespace kohport::detail {

namespace {

// The scan over every block beats the exact kernels from about this many
// inputs on (the pruning search from fewer).
constexpr int kMinScanInputs = 32;
// The norm given to the padding lanes of the last block: their bounds are
// huge, so they never look like candidates.
constexpr double kPaddingNorm = 0x1p900;
// The pruning search keeps the call when its first tile left at most this
// share of the blocks alive; more, and the ball scan does better. When the
// balls give way, the plain scan takes the rest above kScanShare, the
// pruning search below.
constexpr double kPrunedShare = 0.1;
constexpr double kScanShare = 0.25;
// Guesses summed exactly per row before the pruning search.
constexpr int kGuesses = 3;
// Rows whose distances to the balls' centres are kept at once.
constexpr int kBallChunk = 256;
// The balls give way to the plain scan when a chunk of rows had to filter
// more than this share of the blocks.
constexpr double kBallShare = 0.6;
// Added to the balls' margins: 2^-500 squared is the filter's tiny, so
// distances that underflow cannot tie a unit the balls left out.
constexpr double kTinyRoot = 0x1p-500;
// The single-precision pass runs where the largest weight is at least this
// (below, its tiny could make every unit a candidate).
constexpr double kFloatLeast = 0x1p-20;

// The exact distance of one unit, as the definition sums it, or +infinity
// as soon as a partial sum exceeds `limit` (checked every 8 inputs).
double ExactWithin(const double* w, const double* x, int n, double limit) {
  double d = 0.0;
  int j = 0;
  while (j < n) {
    const int end = std::min(n, j + 8);
    for (; j < end; ++j) {
      const double e = x[j] - w[j];
      d = d + e * e;
    }
    if (d > limit) return std::numeric_limits<double>::infinity();
  }
  return d;
}

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Whether every one of the n values suits the single-precision pass (at
// most kFloatLimit in magnitude); `large` is set when one is at least
// kFloatLeast.
bool FloatRangeOf(const double* v, std::size_t n, bool& large) {
  return MagnitudesWithin(v, n, kFloatLimit, kFloatLeast, large);
}

// sum[j] += the panel's lanes at input j, for a block's panel of n inputs.
KOHPORT_CLONED void AddLanes(const double* panel, int n, double* sum) {
  for (int j = 0; j < n; ++j) {
    double s = 0.0;
    for (int l = 0; l < kLanes; ++l) s += panel[static_cast<std::size_t>(j) * kLanes + l];
    sum[j] += s;
  }
}

// d[l] = the squared distance of lane l of a block's panel from v, summed
// in input order, the lanes side by side.
KOHPORT_CLONED void LaneDistances(const double* panel, const double* v, int n, double* d) {
  double acc[kLanes] = {};
  for (int j = 0; j < n; ++j)
    for (int l = 0; l < kLanes; ++l) {
      const double e = panel[static_cast<std::size_t>(j) * kLanes + l] - v[j];
      acc[l] = acc[l] + e * e;
    }
  for (int l = 0; l < kLanes; ++l) d[l] = acc[l];
}

// nearest[q] = the smallest of rows[k][q] over the r rows, for q < count
// (+infinity when every one is NaN).
KOHPORT_CLONED void TileNearest(const double* const* rows, int r, int count, double* nearest) {
  for (int q = 0; q < count; ++q) nearest[q] = kInfinity;
  for (int k = 0; k < r; ++k) {
    const double* row = rows[k];
    for (int q = 0; q < count; ++q) nearest[q] = row[q] < nearest[q] ? row[q] : nearest[q];
  }
}

// code[q] = how near ball q may lie to the tile's rows, against the widest
// of their reaches: 0 some row may be inside it, 1 to 3 within a quarter,
// a half and the whole of that reach, and 4 beyond it.
KOHPORT_CLONED void NearnessCodes(const double* nearest, int count, double widest, int* code) {
  const double quarter = 0.25 * widest;
  const double half = 0.5 * widest;
  for (int q = 0; q < count; ++q) {
    const double near = nearest[q];
    code[q] = (near > 0.0 ? 1 : 0) + (near > quarter ? 1 : 0) + (near > half ? 1 : 0) +
              (near > widest ? 1 : 0);
  }
}

// The large buffers of a search, kept by each thread between calls: a map
// matched again and again (every epoch of training) then reuses memory the
// system has already given, instead of having fresh pages cleared and
// mapped each time. Buffers beyond kKeptValues values are let go.
constexpr std::size_t kKeptValues = std::size_t{1} << 24;

struct Buffers {
  std::vector<double> packed, norms, xnorms, flatPacked, flatNorms, gap;
  std::vector<float> floatPacked, floatNorms;
  bool lent = false;
};

Buffers& ThreadBuffers() {
  thread_local Buffers buffers;
  return buffers;
}

// The search state of one row. With the second-best unit as well, T bounds
// the second-smallest distance: it is the larger of the two smallest upper
// bounds (an exact distance, or a U) known for two distinct units.
struct RowState {
  double best = 0.0;  // exact distance of the winner
  int winner = -1;
  double bound = kInfinity;  // T
  double secondBest = 0.0;   // exact distance of the second
  int second = -1;
  double upper[2] = {kInfinity, kInfinity};  // the two smallest upper bounds, ascending
  int upperUnit[2] = {-1, -1};               // their units
};

// Everything one filtered call shares: packed weights, prefix norms, plan.
//
// Two searches, chosen by how the rows lie:
//  - rows near their units (the usual case with a trained map and real
//    data): guesses seed each row's bound, the rows are sorted by their
//    guessed unit, and each tile of neighbouring rows walks every block
//    with a cheap check of the first inputs, computing the rest only for
//    the few blocks some row of the tile could still win;
//  - rows for which that check prunes little: a cache-blocked scan of every
//    block, the filter computed over all inputs.
// The first tile takes the first search and decides for the rest.
//
// With `two`, the search finds each row's best and second-best units: T
// bounds the second-smallest distance instead of the smallest, so every unit
// that could be either is a candidate; the filter's U of each block is
// taken into T as it comes (see Harvest), and the scan filters one block at
// a time, so that each lane's U belongs to one known unit.
class FilteredSearch {
 public:
  FilteredSearch(const FilterKernels& kernels, const double* const* weightRows, int units, int n,
                 const FilterOptions& options)
      : k_(kernels),
        rows_(weightRows),
        units_(units),
        n_(n),
        blocks_(Layout(units, options.columns, unitAt_, blockOf_, lanesIn_)),
        plan_(PlanFor(n, blocks_)),
        stats_(options.stats),
        guesses_(options.guesses),
        two_(options.two) {
    plan_.slack *= options.boundScale;
    boundScale_ = options.boundScale;
    Buffers& buffers = ThreadBuffers();
    if (!buffers.lent) {
      Swap(buffers);
      buffers.lent = borrowed_ = true;
      // The float panels are emptied but for their memory (MakeFlat makes
      // them when they are empty). The others keep their size too: every
      // value of them is written before it is read, and a vector resized to
      // its own size writes nothing.
      floatPacked_.clear();
      floatNorms_.clear();
    }
    try {
      Prepare(kernels, weightRows, n, options);
    } catch (...) {
      GiveBack();
      throw;
    }
  }

  ~FilteredSearch() { GiveBack(); }

  FilteredSearch(const FilteredSearch&) = delete;
  FilteredSearch& operator=(const FilteredSearch&) = delete;

 private:
  // The constructor's work once the buffers are in place: the weights
  // packed, and whether the single-precision pass may run.
  void Prepare(const FilterKernels& kernels, const double* const* weightRows, int n,
               const FilterOptions& options) {
    const std::size_t perStop = static_cast<std::size_t>(blocks_) * kLanes;
    // Every value is written below.
    packed_.resize(perStop * n);
    norms_.resize(perStop * plan_.stops);
    PackBlocks(weightRows);
    // One pass over the packed weights (the padding's zeros change neither
    // answer): weights within the single-precision pass's range are tame
    // too, so only weights outside it need the second pass.
    static_assert(kFloatLimit <= kTameLimit, "the float range lies within the tame one");
    bool large = false;
    const bool inFloatRange = FloatRangeOf(packed_.data(), packed_.size(), large);
    tame_ = inFloatRange || Tame(packed_.data(), packed_.size());
    const double m = 1.0 - plan_.slack;
    low_.resize(perStop);
    for (std::size_t k = 0; k < perStop; ++k) low_[k] = norms_[plan_.NormsAt(0, 0) + k] * m;
    // The single-precision pass needs weights within its range, and some
    // of them not so small that its tiny swamps every distance.
    const bool single = two_
                            ? kernels.floatPairTwo != nullptr && kernels.floatBallPairTwo != nullptr
                            : kernels.floatPair != nullptr && kernels.floatBallPair != nullptr;
    if (single && n <= kMaxFloatInputs) {
      floatWeights_ = inFloatRange && large;
      floatSlack_ = static_cast<float>((5.0 * n + 32.0) * 0x1p-24 * options.boundScale);
    }
  }

  // The weights into the plan's panels and norms, a block at a time: each
  // input of the block's units (zeros for padding) as one run of lanes,
  // and each lane's norm summed in input order beside it (padding lanes
  // get kPaddingNorm).
  void PackBlocks(const double* const* weightRows) {
    std::vector<double> zeros(static_cast<std::size_t>(n_), 0.0);
    for (int b = 0; b < blocks_; ++b) {
      const double* from[kLanes];
      for (int l = 0; l < kLanes; ++l) {
        const int u = unitAt_[static_cast<std::size_t>(b) * kLanes + l];
        from[l] = u >= 0 ? weightRows[u] : zeros.data();
      }
      double norm[kLanes] = {};
      int j = 0;
      for (int s = 0; s < plan_.stops; ++s) {
        double* to = &packed_[plan_.PanelAt(s, b)];
        for (; j < plan_.stop[s]; ++j, to += kLanes)
          for (int l = 0; l < kLanes; ++l) {
            const double v = from[l][j];
            to[l] = v;
            norm[l] = norm[l] + v * v;
          }
        double* out = &norms_[plan_.NormsAt(s, b)];
        for (int l = 0; l < kLanes; ++l)
          out[l] = unitAt_[static_cast<std::size_t>(b) * kLanes + l] >= 0 ? norm[l] : kPaddingNorm;
      }
    }
  }

  // Gives the buffers back to the thread, the largest let go.
  void GiveBack() {
    if (!borrowed_) return;
    borrowed_ = false;
    Buffers& b = ThreadBuffers();
    Swap(b);
    b.lent = false;
    for (std::vector<double>* v :
         {&b.packed, &b.norms, &b.xnorms, &b.flatPacked, &b.flatNorms, &b.gap})
      if (v->capacity() > kKeptValues) std::vector<double>().swap(*v);
    for (std::vector<float>* v : {&b.floatPacked, &b.floatNorms})
      if (v->capacity() > kKeptValues) std::vector<float>().swap(*v);
  }

 public:
  // Matches the rows `which` (row r's inputs at inputs + which[r] * stride)
  // and writes their winners. Returns false, having written nothing, when a
  // weight is not tame, or when the rows call for the scan but the exact
  // kernels scan faster (few inputs).
  // With `two`, the second-best units go to seconds[which[r]] (-1 where
  // there is none).
  bool Run(const double* inputs, int stride, const std::vector<int>& which, int* winners,
           int* seconds) {
    if (!tame_) return false;
    inputs_ = inputs;
    stride_ = stride;
    which_ = &which;
    const int count = static_cast<int>(which.size());
    float_ = floatWeights_;
    bool large = false;
    for (int i = 0; i < count && float_; ++i)
      float_ = FloatRangeOf(Row(i), static_cast<std::size_t>(n_), large);
    xnorms_.resize(static_cast<std::size_t>(count) * plan_.stops);
    state_.assign(static_cast<std::size_t>(count), RowState());
    const auto norms = [this](int first, int last) {
      for (int i = first; i < last; ++i)
        PrefixNorms(plan_, Row(i), &xnorms_[static_cast<std::size_t>(i) * plan_.stops]);
    };
    std::vector<int> order(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) order[i] = i;

    const int probe = std::min(count, k_.pruneWidth);
    norms(0, probe);
    Tile tile;
    for (int i = 0; i < probe;) {
      const int r = probe - i >= k_.pruneWidth ? k_.pruneWidth : 1;
      MakeTile(&order[i], r, tile);
      Seed(tile);
      Pruned(tile);
      i += r;
    }
    norms(probe, count);
    // The share of the blocks the probe tile left alive.
    const double alive = probed_ / (static_cast<double>(blocks_) * probe);
    int from = probe;  // the rows before it are matched
    // With few inputs the exact kernels scan faster than the filter.
    if (alive > kScanShare && n_ < kMinScanInputs && !float_) return false;
    if (alive > kPrunedShare) {
      // Given guesses are worth their one exact sum each: a row that starts
      // at its winner's distance leaves the scan no candidates to sum.
      if (guesses_ != nullptr && !two_) {
        for (int i = probe; i < count; ++i) {
          const int g = GuessOf(i);
          if (g >= 0) Decide(state_[i], Row(i), g);
        }
      }
      MakeFlat();
      from = BallScan(order, probe);
      if (!ballsPaid_ && alive > kScanShare) {
        Scan(order, from);
        from = count;
      }
      flat_ = false;
    }
    if (from < count) {
      for (int i = from; i < count;) {
        const int r = count - i >= k_.pruneWidth ? k_.pruneWidth : 1;
        MakeTile(&order[i], r, tile);
        Seed(tile);
        i += r;
      }
      std::sort(order.begin() + from, order.end(),
                [this](int a, int b) { return state_[a].winner < state_[b].winner; });
      for (int i = from; i < count;) {
        const int r = count - i >= k_.pruneWidth ? k_.pruneWidth : 1;
        MakeTile(&order[i], r, tile);
        Pruned(tile);
        i += r;
      }
    }
    for (int k = 0; k < count; ++k) winners[which[k]] = state_[k].winner;
    if (two_)
      for (int k = 0; k < count; ++k) seconds[which[k]] = state_[k].second;
    return true;
  }

  // The single-precision pass's L and U of unit 0 for the input x; false
  // when the pass cannot take them.
  bool FloatBounds(const double* x, double& lower, double& upper) {
    bool large = false;
    float_ = floatWeights_ && FloatRangeOf(x, static_cast<std::size_t>(n_), large);
    if (!float_) return false;
    MakeFlat();
    std::vector<float> row(x, x + n_);
    double xn[kMaxStops];
    PrefixNorms(flatPlan_, x, xn);
    Tile t;
    for (int k = 0; k < k_.width; ++k) {
      t.g.x[k] = row.data();
      t.g.xn[k] = static_cast<float>(xn[0]);
      t.g.bound[k] = std::numeric_limits<float>::infinity();
    }
    unsigned mask[kMaxTile];
    float low[kMaxTile * 2 * kLanes];
    k_.floatPair(floatPacked_.data(), floatNorms_.data(), n_, 0, blocks_, floatSlack_, t.g, mask,
                 low);
    lower = (mask[0] & 1u) != 0 ? low[0] : std::numeric_limits<double>::infinity();
    upper = t.g.bound[0];
    return true;
  }

  // The filter's L and U of every unit for the input x (units entries each).
  void Bounds(const double* x, double* lower, double* upper) {
    double xn[kMaxStops];
    PrefixNorms(plan_, x, xn);
    FilterTile t{};
    t.x[0] = x;
    t.xn[0] = xn;
    t.bound[0] = bounds_[0];
    for (int b = 0; b < blocks_; ++b) {
      std::fill(bounds_[0], bounds_[0] + kLanes, std::numeric_limits<double>::infinity());
      unsigned mask[kMaxTile];
      k_.single(plan_, packed_.data(), norms_.data(), b, t, false, mask, lower_);
      for (int l = 0; l < kLanes; ++l) {
        const int u = unitAt_[static_cast<std::size_t>(b) * kLanes + l];
        if (u < 0) continue;
        lower[u] = lower_[l];
        upper[u] = bounds_[0][l];
      }
    }
  }

 private:
  // Rows matched together: their places in which_ and the filter's view.
  struct Tile {
    int count = 0;
    int pos[kMaxTile] = {};
    FilterTile f{};
    bool single = false;  // the single-precision pass runs this tile
    FloatTile g{};
  };

  // Where each unit goes: unitAt[8 b + lane] is the unit in that lane of
  // block b (-1: padding), blockOf[u] the block of unit u, lanes[b] the
  // units in block b. Units in index order, or with `columns`, patches of 2
  // columns by 4 rows of the grid (padded at its edges), taken in squares
  // of 4 by 2 patches: blocks near in the order are near on the grid too,
  // and each pair of blocks the scans take together is a square of 4 x 4
  // units. Returns the number of blocks.
  static int Layout(int units, int columns, std::vector<int>& unitAt, std::vector<int>& blockOf,
                    std::vector<int>& lanes) {
    const int rows = columns > 0 ? units / columns : 0;
    if (columns >= 2 && rows >= 4 && rows * columns == units) {
      const int patchRows = (rows + 3) / 4;
      const int patchColumns = (columns + 1) / 2;
      for (int sr = 0; sr < patchRows; sr += 2)
        for (int sc = 0; sc < patchColumns; sc += 4)
          for (int pr = sr; pr < std::min(patchRows, sr + 2); ++pr)
            for (int pc = sc; pc < std::min(patchColumns, sc + 4); ++pc)
              for (int l = 0; l < kLanes; ++l) {
                const int r = 4 * pr + l / 2;
                const int c = 2 * pc + l % 2;
                unitAt.push_back(r < rows && c < columns ? r * columns + c : -1);
              }
    } else {
      for (int k = 0; k < (units + kLanes - 1) / kLanes * kLanes; ++k)
        unitAt.push_back(k < units ? k : -1);
    }
    const int blocks = static_cast<int>(unitAt.size()) / kLanes;
    blockOf.assign(static_cast<std::size_t>(units), 0);
    lanes.assign(static_cast<std::size_t>(blocks), 0);
    for (std::size_t k = 0; k < unitAt.size(); ++k) {
      if (unitAt[k] < 0) continue;
      blockOf[static_cast<std::size_t>(unitAt[k])] = static_cast<int>(k / kLanes);
      ++lanes[k / kLanes];
    }
    return blocks;
  }

  // Puts v in the packed panels and norms of `p` at place k (block k / 8,
  // lane k % 8).
  static void Pack(const FilterPlan& p, const double* v, int u, std::vector<double>& packed,
                   std::vector<double>& norms) {
    const int b = u / kLanes;
    const int lane = u % kLanes;
    for (int s = 0; s < p.stops; ++s) {
      double* to = packed.data() + p.PanelAt(s, b) + lane;
      for (int j = p.Start(s); j < p.stop[s]; ++j)
        to[static_cast<std::size_t>(j - p.Start(s)) * kLanes] = v[j];
    }
    double prefix[kMaxStops];
    PrefixNorms(p, v, prefix);
    for (int s = 0; s < p.stops; ++s) norms[p.NormsAt(s, b) + lane] = prefix[s];
  }

  // Exchanges the large buffers with the thread's.
  void Swap(Buffers& b) {
    packed_.swap(b.packed);
    norms_.swap(b.norms);
    xnorms_.swap(b.xnorms);
    flatPacked_.swap(b.flatPacked);
    flatNorms_.swap(b.flatNorms);
    gap_.swap(b.gap);
    floatPacked_.swap(b.floatPacked);
    floatNorms_.swap(b.floatNorms);
  }

  // The given guess of the row at `pos`, or -1 (none given, or outside
  // the map).
  int GuessOf(int pos) const {
    if (guesses_ == nullptr) return -1;
    const int g = guesses_[(*which_)[pos]];
    return g >= 0 && g < units_ ? g : -1;
  }

  const double* Row(int pos) const {
    return inputs_ + static_cast<std::ptrdiff_t>((*which_)[pos]) * stride_;
  }

  void MakeTile(const int* pos, int count, Tile& t) {
    t.count = count;
    t.single = false;
    for (int k = 0; k < count; ++k) {
      t.pos[k] = pos[k];
      t.f.x[k] = Row(pos[k]);
      // The flat panels have one stop, at n.
      t.f.xn[k] =
          &xnorms_[static_cast<std::size_t>(pos[k]) * plan_.stops + (flat_ ? plan_.stops - 1 : 0)];
      t.f.bound[k] = bounds_[k];
      std::fill(t.f.bound[k], t.f.bound[k] + kLanes, state_[pos[k]].bound);
      t.f.xlow[k] =
          xnorms_[static_cast<std::size_t>(pos[k]) * plan_.stops] * (1.0 - plan_.slack) - kTiny;
    }
  }

  // Readies the tile (made by MakeTile) for the single-precision pass.
  void MakeFloatTile(Tile& t) {
    t.single = true;
    floatRows_.resize(static_cast<std::size_t>(kMaxTile) * n_);
    for (int k = 0; k < t.count; ++k) {
      float* x = &floatRows_[static_cast<std::size_t>(k) * n_];
      for (int j = 0; j < n_; ++j) x[j] = static_cast<float>(t.f.x[k][j]);
      t.g.x[k] = x;
      t.g.xn[k] = static_cast<float>(*t.f.xn[k]);
      t.g.bound[k] = FloatAbove(state_[t.pos[k]].bound);
      t.g.first[k] = t.g.second[k] = std::numeric_limits<float>::infinity();
    }
  }

  // A float no smaller than T: T with a margin above the rounding to float
  // (relative 2^-24, absolute 2^-150 below the normal floats).
  static float FloatAbove(double bound) {
    if (!(bound <= 0x1p127)) return std::numeric_limits<float>::infinity();
    return static_cast<float>(bound * (1.0 + 0x1p-20) + 0x1p-120);
  }

  // Row k's bound T as the tile holds it.
  static double BoundOf(const Tile& t, int k) {
    const double b = t.f.bound[k][0];
    return t.single ? std::min(b, static_cast<double>(t.g.bound[k])) : b;
  }

  // A unit's exact distance, unless it passes the row's bound first;
  // updates the row's winner (and second) and bound.
  void Decide(RowState& s, const double* x, int unit) {
    if (two_ && (unit == s.winner || unit == s.second)) return;
    if (stats_ != nullptr) ++stats_->exactStarted;
    const double d = ExactWithin(rows_[unit], x, n_, s.bound);
    if (d > s.bound) return;
    if (stats_ != nullptr) ++stats_->exactFinished;
    if (two_) {
      Place(s, d, unit);
      Offer(s, d, unit);
      return;
    }
    if (s.winner < 0 || d < s.best || (d == s.best && unit < s.winner)) {
      s.best = d;
      s.winner = unit;
    }
    s.bound = std::min(s.bound, d);
  }

  // Ranks a unit at its exact distance d among the row's best two: ordered
  // by distance, then index, so the order in which units come does not
  // matter.
  static void Place(RowState& s, double d, int unit) {
    if (s.winner < 0 || d < s.best || (d == s.best && unit < s.winner)) {
      s.second = s.winner;
      s.secondBest = s.best;
      s.best = d;
      s.winner = unit;
    } else if (s.second < 0 || d < s.secondBest || (d == s.secondBest && unit < s.second)) {
      s.second = unit;
      s.secondBest = d;
    }
  }

  // Takes v >= the distance of `unit` into the row's two smallest upper
  // bounds of distinct units, and T down to the larger of them.
  static void Offer(RowState& s, double v, int unit) {
    if (unit == s.upperUnit[0]) {
      s.upper[0] = std::min(s.upper[0], v);
    } else if (unit == s.upperUnit[1]) {
      s.upper[1] = std::min(s.upper[1], v);
    } else if (v < s.upper[1]) {
      s.upper[1] = v;
      s.upperUnit[1] = unit;
    } else {
      return;
    }
    if (s.upper[1] < s.upper[0]) {
      std::swap(s.upper[0], s.upper[1]);
      std::swap(s.upperUnit[0], s.upperUnit[1]);
    }
    s.bound = std::min(s.bound, s.upper[1]);
  }

  // After the filter ran on block b alone with every lane of the tile's
  // rows at their T: a lane below T holds the U of its unit. Takes those
  // into T, then sets every lane to T again.
  void Harvest(int b, Tile& t) {
    const int* unit = &unitAt_[static_cast<std::size_t>(b) * kLanes];
    for (int k = 0; k < t.count; ++k) {
      RowState& s = state_[t.pos[k]];
      double* lane = t.f.bound[k];
      for (int l = 0; l < kLanes; ++l)
        if (unit[l] >= 0 && lane[l] < s.bound) Offer(s, lane[l], unit[l]);
      std::fill(lane, lane + kLanes, s.bound);
    }
  }

  // The smallest bound of any lane holds for them all.
  static void FoldBounds(Tile& t) {
    for (int k = 0; k < t.count; ++k)
      std::fill(t.f.bound[k], t.f.bound[k] + kLanes,
                *std::min_element(t.f.bound[k], t.f.bound[k] + kLanes));
  }

  // Runs the filter on block b for the tile's rows; collects their
  // candidates into cand_.
  void Filter(int b, Tile& t, FilterFn fn, bool check) {
    unsigned mask[kMaxTile];
    const bool ok =
        flat_ ? fn(flatPlan_, flatPacked_.data(), flatNorms_.data(), b, t.f, check, mask, lower_)
              : fn(plan_, packed_.data(), norms_.data(), b, t.f, check, mask, lower_);
    if (!ok) return;
    Collect(b, t, mask, 0, lower_, kLanes);
  }

  // The filter on blocks b and b1 for a full tile of the scan.
  void FilterPair(int b, int b1, Tile& t, PairFn pair) {
    unsigned mask[2 * kMaxTile];
    const bool any =
        pair(flatPlan_, flatPacked_.data(), flatNorms_.data(), b, b1, t.f, mask, lower_);
    if (!any) {
      if (stats_ != nullptr)
        stats_->filtered += static_cast<long long>(LanesOf(b) + LanesOf(b1)) * t.count;
      return;
    }
    Collect(b, t, mask, 0, lower_, kLanes);
    Collect(b1, t, mask + t.count, 0, lower_ + t.count * kLanes, kLanes);
  }

  // The single-precision pass on blocks b and b1 (b1 == blocks_: block b
  // alone, beside a block of padding) for a tile readied by MakeFloatTile.
  void FloatPairOf(int b, int b1, Tile& t, FloatPairFn pair) {
    unsigned mask[kMaxTile];
    float lower[kMaxTile * 2 * kLanes];
    const bool any =
        pair(floatPacked_.data(), floatNorms_.data(), n_, b, b1, floatSlack_, t.g, mask, lower);
    if (stats_ != nullptr) {
      const long long pairs =
          static_cast<long long>(LanesOf(b) + (b1 != blocks_ ? LanesOf(b1) : 0)) * t.count;
      stats_->singles += pairs;
      if (!any) stats_->filtered += pairs;
    }
    if (!any) return;
    Collect(b, t, mask, 0, lower, 2 * kLanes);
    if (b1 != blocks_) Collect(b1, t, mask, kLanes, lower + kLanes, 2 * kLanes);
  }

  // The units in block b.
  int LanesOf(int b) const { return lanesIn_[static_cast<std::size_t>(b)]; }

  // The units in ball q (see MakeBalls).
  int BallLanes(int q) const { return ballLanes_[static_cast<std::size_t>(q)]; }

  // The candidates of block b: lanes mask[k] >> shift of the tile's row k,
  // with their L at lower[k * stride + lane].
  template <typename Real>
  void Collect(int b, const Tile& t, const unsigned* mask, int shift, const Real* lower,
               int stride) {
    const int* unit = &unitAt_[static_cast<std::size_t>(b) * kLanes];
    if (stats_ != nullptr) stats_->filtered += static_cast<long long>(LanesOf(b)) * t.count;
    for (int k = 0; k < t.count; ++k) {
      const unsigned m = (mask[k] >> shift) & 0xFFu;
      if (m == 0) continue;
      for (int l = 0; l < kLanes; ++l)
        if (((m >> l) & 1u) != 0 && unit[l] >= 0)
          cand_[k].push_back({unit[l], static_cast<double>(lower[k * stride + l])});
    }
  }

  // Sums the collected candidates of the tile's rows exactly, in index order.
  void DecideCandidates(const Tile& t) {
    for (int k = 0; k < t.count; ++k) {
      RowState& s = state_[t.pos[k]];
      s.bound = std::min(s.bound, *std::min_element(t.f.bound[k], t.f.bound[k] + kLanes));
      if (t.single) s.bound = std::min(s.bound, static_cast<double>(t.g.bound[k]));
      for (const Candidate& c : cand_[k])
        if (c.lower <= s.bound) Decide(s, t.f.x[k], c.unit);
      cand_[k].clear();
    }
  }

  // Seeds the tile's rows: their given guesses, or else (and with `two`,
  // also) the three units nearest over the first inputs, summed exactly.
  void Seed(Tile& t) {
    if (guesses_ != nullptr) {
      for (int k = 0; k < t.count; ++k) {
        const int g = GuessOf(t.pos[k]);
        if (g >= 0) Decide(state_[t.pos[k]], t.f.x[k], g);
      }
      if (!two_) return;
    }
    int guess[kMaxTile * kLanes];
    double dist[kMaxTile * kLanes];
    (t.count == k_.pruneWidth ? k_.guessWide : k_.guessSingle)(plan_, packed_.data(), norms_.data(),
                                                               t.f, guess, dist);
    for (int k = 0; k < t.count; ++k) {
      int order[kLanes];
      for (int l = 0; l < kLanes; ++l) order[l] = k * kLanes + l;
      std::partial_sort(order, order + kGuesses, order + kLanes,
                        [&dist](int a, int b) { return dist[a] < dist[b]; });
      for (int g = 0; g < kGuesses; ++g)
        if (unitAt_[guess[order[g]]] >= 0)
          Decide(state_[t.pos[k]], t.f.x[k], unitAt_[guess[order[g]]]);
    }
  }

  // The tile through every block: the first stop for all its rows, the
  // rest only where some row could still win.
  void Pruned(Tile& t) {
    const bool wide = t.count == k_.pruneWidth;
    for (int k = 0; k < t.count; ++k)
      std::fill(t.f.bound[k], t.f.bound[k] + kLanes, state_[t.pos[k]].bound);
    const PrefixFn prefix = wide ? k_.prefixWide : k_.prefixSingle;
    const FilterFn filter = wide ? k_.pruneFilter : k_.single;
    for (int b = 0; b < blocks_; ++b) {
      unsigned live[kMaxTile];
      if (!prefix(plan_, packed_.data(), low_.data(), b, t.f, live)) continue;
      for (int k = 0; k < t.count; ++k) {
        if (live[k] == 0) continue;
        probed_ += 1.0;
        if (stats_ != nullptr) stats_->prefixed += LanesOf(b);
      }
      Filter(b, t, filter, true);
      if (two_)
        Harvest(b, t);
      else
        FoldBounds(t);
    }
    DecideCandidates(t);
  }

  // One plan of a single stop, at n: each block's inputs lie together, which
  // the scans read whole and, with the balls, in any order.
  FilterPlan FlatPlan(int blocks) const {
    FilterPlan p = plan_;
    p.blocks = blocks;
    p.stops = 1;
    p.stop[0] = n_;
    p.offset[0] = 0;
    return p;
  }

  // The weights in flat panels; the scans use them from here on.
  void MakeFlat() {
    flatPlan_ = FlatPlan(blocks_);
    const std::size_t perStop = static_cast<std::size_t>(blocks_) * kLanes;
    // Each block's panel is its panels of the plan, one after another, and
    // the norms over all n inputs are those of the last stop.
    flatPacked_.resize(perStop * n_);
    for (int b = 0; b < blocks_; ++b)
      for (int s = 0; s < plan_.stops; ++s) {
        const double* from = &packed_[plan_.PanelAt(s, b)];
        std::copy(from, from + static_cast<std::size_t>(plan_.stop[s] - plan_.Start(s)) * kLanes,
                  &flatPacked_[flatPlan_.PanelAt(0, b) +
                               static_cast<std::size_t>(plan_.Start(s)) * kLanes]);
      }
    const double* last = &norms_[plan_.NormsAt(plan_.stops - 1, 0)];
    flatNorms_.assign(last, last + perStop);
    flat_ = true;
    if (float_ && floatPacked_.empty()) {
      // One more block, of padding, for a block that has no pair.
      floatPacked_.assign(flatPacked_.size() + static_cast<std::size_t>(n_) * kLanes, 0.0f);
      for (std::size_t k = 0; k < flatPacked_.size(); ++k)
        floatPacked_[k] = static_cast<float>(flatPacked_[k]);
      floatNorms_.assign(perStop + kLanes, kFloatPaddingNorm);
      for (std::size_t k = 0; k < unitAt_.size(); ++k)
        if (unitAt_[k] >= 0) floatNorms_[k] = static_cast<float>(flatNorms_[k]);
    }
  }

  // The balls round each ballBlocks_ blocks in a row: their centre (the
  // mean of their units) packed as a unit of its own plan, and their reach,
  // a bound above every unit's distance from the centre (not squared).
  void MakeBalls() {
    // In pairs, as the scan's kernels filter them; but with `two` the
    // second-best bounds are looser, and smaller balls leave them less.
    ballBlocks_ = two_ ? 1 : 2;
    balls_ = (blocks_ + ballBlocks_ - 1) / ballBlocks_;
    ballLanes_.assign(static_cast<std::size_t>(balls_), 0);
    for (int b = 0; b < blocks_; ++b)
      ballLanes_[static_cast<std::size_t>(b / ballBlocks_)] += LanesOf(b);
    const int centres = (balls_ + kLanes - 1) / kLanes;
    ballPlan_ = FlatPlan(centres);
    const std::size_t perStop = static_cast<std::size_t>(centres) * kLanes;
    ballPacked_.assign(perStop * n_, 0.0);
    ballNorms_.assign(perStop * ballPlan_.stops, kPaddingNorm);
    reach_.assign(perStop, 0.0);
    // From the flat panels, whose lanes of padding hold zeros: the sums run
    // over the lanes of a block side by side.
    std::vector<double> centre(static_cast<std::size_t>(n_));
    for (int q = 0; q < balls_; ++q) {
      const int first = q * ballBlocks_;
      const int last = std::min(blocks_, first + ballBlocks_);
      std::fill(centre.begin(), centre.end(), 0.0);
      for (int b = first; b < last; ++b)
        AddLanes(&flatPacked_[flatPlan_.PanelAt(0, b)], n_, centre.data());
      for (int j = 0; j < n_; ++j) centre[j] /= BallLanes(q);
      double far = 0.0;
      for (int b = first; b < last; ++b) {
        double d[kLanes];
        LaneDistances(&flatPacked_[flatPlan_.PanelAt(0, b)], centre.data(), n_, d);
        for (int l = 0; l < kLanes; ++l)
          if (unitAt_[static_cast<std::size_t>(b) * kLanes + l] >= 0) far = std::max(far, d[l]);
      }
      // Each sum above is in input order, within gamma_(n+2) of the true
      // square, and c is several times that; its root, within half of it.
      reach_[q] = std::sqrt(far) * (1.0 + plan_.slack) * boundScale_ + kTinyRoot;
      Pack(ballPlan_, centre.data(), q, ballPacked_, ballNorms_);
    }
    if (float_) {
      ballFloatPacked_.assign(ballPacked_.begin(), ballPacked_.end());
      ballFloatNorms_.resize(ballNorms_.size());
      for (std::size_t k = 0; k < ballNorms_.size(); ++k)
        ballFloatNorms_[k] =
            ballNorms_[k] == kPaddingNorm ? kFloatPaddingNorm : static_cast<float>(ballNorms_[k]);
    }
  }

  // The index of the smallest of v[i] + w[i] over [0, count) (the first of
  // equals): the smallest in four independent runs, then where it is.
  static int Nearest(const double* v, const double* w, int count) {
    double m[4] = {kInfinity, kInfinity, kInfinity, kInfinity};
    int i = 0;
    for (; i + 4 <= count; i += 4)
      for (int k = 0; k < 4; ++k) m[k] = std::min(m[k], v[i + k] + w[i + k]);
    for (; i < count; ++i) m[0] = std::min(m[0], v[i] + w[i]);
    const double least = std::min(std::min(m[0], m[1]), std::min(m[2], m[3]));
    for (i = 0; i < count; ++i)
      if (v[i] + w[i] == least) return i;
    return 0;
  }

  // The rows order[first..] against the blocks nearest them first, leaving
  // out every block that no row of the tile could reach: with T a row's
  // bound, a unit in block b is at least d(x, centre) - reach from the row,
  // and when that exceeds sqrt(T) (with margins for every rounding) its
  // distance exceeds T. On a trained map with real data, neighbouring units
  // are close, so the balls are small and most of them are far from a row.
  // Works through chunks of rows and returns where it stopped: at the end,
  // or after a chunk whose rows still filtered most blocks (the plain scan
  // keeps its blocks in cache and does better there).
  int BallScan(const std::vector<int>& order, int first) {
    const int count = static_cast<int>(order.size());
    ballsPaid_ = false;
    if (first >= count || k_.ballWidth == 0) return first;
    if (ballPacked_.empty()) MakeBalls();
    const std::size_t span = reach_.size();  // gaps per row: the balls, padded to whole lanes
    const int balls = balls_;
    const double c = plan_.slack;
    const double low = 1.0 - c;
    const double grow = (1.0 + c) / (1.0 - c);
    // Per row of the chunk and ball, a bound below the row's distance to
    // any unit of the ball.
    std::vector<double>& gap = gap_;
    std::vector<int> sorted;
    std::vector<int> key;
    std::vector<double> nearest(static_cast<std::size_t>(balls));
    std::vector<int> visit(2 * kMaxTile);
    std::vector<char> taken(static_cast<std::size_t>(balls), 0);  // among the first visits
    std::vector<int> buckets(4 * static_cast<std::size_t>(balls));
    std::vector<int> code(static_cast<std::size_t>(balls));  // see NearnessCodes
    std::vector<int> closest;  // per row of the chunk, the ball of its nearest centre
    std::vector<int> guessed;  // and of its guess, or -1
    Tile t;
    for (int start = first; start < count; start += kBallChunk) {
      const int end = std::min(count, start + kBallChunk);
      const int size = end - start;
      // Every entry is written below; the buffer only grows, so that the
      // shorter last chunk does not have the next call clear it again.
      const std::size_t gaps = static_cast<std::size_t>(size) * span;
      if (gap.size() < gaps) gap.resize(gaps);
      key.assign(static_cast<std::size_t>(size), 0);
      closest.assign(static_cast<std::size_t>(size), 0);
      for (int i = 0; i < size;) {
        const int r = size - i >= k_.ballWidth ? k_.ballWidth : 1;
        MakeTile(&order[static_cast<std::size_t>(start + i)], r, t);
        double* rowGaps = &gap[static_cast<std::size_t>(i) * span];
        const int centres = ballPlan_.blocks;
        if (r == k_.ballWidth && float_ && k_.floatGaps != nullptr) {
          MakeFloatTile(t);
          float nearestRoot[kMaxTile * 2 * kLanes];
          float nearestBlock[kMaxTile * 2 * kLanes] = {};
          std::fill_n(nearestRoot, r * 2 * kLanes, std::numeric_limits<float>::infinity());
          for (int cb = 0; cb < centres; cb += 2)
            k_.floatGaps(ballFloatPacked_.data(), ballFloatNorms_.data(), n_, cb,
                         cb + 1 < centres ? cb + 1 : cb, floatSlack_, t.g, reach_.data(), rowGaps,
                         span, nearestRoot, nearestBlock);
          // Each row's nearest centre, the first of equals.
          for (int k = 0; k < r; ++k) {
            const float* root = &nearestRoot[k * 2 * kLanes];
            const float* block = &nearestBlock[k * 2 * kLanes];
            int best = 0;
            for (int l = 1; l < 2 * kLanes; ++l)
              if (root[l] < root[best] ||
                  (root[l] == root[best] &&
                   block[l] * kLanes + l % kLanes < block[best] * kLanes + best % kLanes))
                best = l;
            closest[static_cast<std::size_t>(i + k)] =
                static_cast<int>(block[best]) * kLanes + best % kLanes;
          }
        } else {
          const GapFn gaps = r == k_.ballWidth ? k_.gapWide : k_.gapSingle;
          for (int cb = 0; cb < centres; ++cb)
            gaps(ballPlan_, ballPacked_.data(), ballNorms_.data(), cb, t.f, low, reach_.data(),
                 rowGaps, span);
          for (int k = 0; k < r; ++k)
            closest[static_cast<std::size_t>(i + k)] =
                Nearest(rowGaps + static_cast<std::size_t>(k) * span, reach_.data(), balls);
        }
        i += r;
      }
      // Rows with the same likely ball side by side: their guessed
      // winner's, or the ball whose centre is nearest.
      guessed.resize(static_cast<std::size_t>(size));
      for (int i = 0; i < size; ++i) {
        const int g = GuessOf(order[start + i]);
        guessed[i] = g >= 0 ? blockOf_[static_cast<std::size_t>(g)] / ballBlocks_ : -1;
        if (closest[i] >= balls) closest[i] = 0;  // a centre of padding (no real ball nearer)
        key[i] = guessed[i] >= 0 ? guessed[i] : closest[i];
      }
      sorted.resize(static_cast<std::size_t>(size));
      for (int i = 0; i < size; ++i) sorted[i] = i;
      std::stable_sort(sorted.begin(), sorted.end(),
                       [&key](int a, int b) { return key[a] < key[b]; });
      long long computed = 0;
      long long offered = 0;
      for (int i = 0; i < size;) {
        const int r = size - i >= k_.ballWidth ? k_.ballWidth : 1;
        int pos[kMaxTile];
        for (int k = 0; k < r; ++k) pos[k] = order[static_cast<std::size_t>(start + sorted[i + k])];
        MakeTile(pos, r, t);
        const bool wide = r == k_.ballWidth;
        const FilterFn fn = wide ? k_.ballWide : k_.single;
        if (wide && float_) MakeFloatTile(t);
        const FloatPairFn floatPair = two_ ? k_.floatBallPairTwo : k_.floatBallPair;
        const bool pairs = wide && (t.single || (k_.ballPair != nullptr && !two_));
        const double* rowGap[kMaxTile];
        for (int k = 0; k < r; ++k)
          rowGap[k] = &gap[static_cast<std::size_t>(sorted[i + k]) * span];
        // How near any row of the tile may be to each ball.
        TileNearest(rowGap, r, balls, nearest.data());
        // Each row's reach under its bound, the root taken again only when
        // the bound has moved (most blocks leave most bounds as they were).
        double reachable[kMaxTile];
        double reachOf[kMaxTile];  // the bound each reach was taken for
        std::fill_n(reachOf, r, -1.0);
        double widest = kInfinity;
        const auto reach = [&] {
          widest = 0.0;
          for (int k = 0; k < r; ++k) {
            const double bound = BoundOf(t, k);
            if (bound != reachOf[k]) {
              reachOf[k] = bound;
              reachable[k] = std::sqrt(bound) * grow + kTinyRoot;
            }
            widest = std::max(widest, reachable[k]);
          }
        };
        // Ball q's blocks, filtered together where the kernels take pairs;
        // balls of one block wait for a second.
        int waiting = -1;
        const auto pair = [&](int b, int b1) {  // b1 == blocks_: b alone
          if (pairs && t.single) {
            FloatPairOf(b, b1, t, floatPair);
          } else if (pairs && b1 < blocks_) {
            FilterPair(b, b1, t, k_.ballPair);
          } else {
            for (int x : {b, b1}) {
              if (x >= blocks_) continue;
              Filter(x, t, fn, false);
              if (two_)
                Harvest(x, t);
              else
                FoldBounds(t);
            }
          }
        };
        const auto compute = [&](int q) {
          ++computed;
          const int b = q * ballBlocks_;
          if (ballBlocks_ == 2) {
            pair(b, b + 1 < blocks_ ? b + 1 : blocks_);
          } else if (waiting < 0) {
            waiting = b;
            return;
          } else {
            pair(waiting, b);
            waiting = -1;
          }
          reach();
        };
        // A ball some row of the tile can still reach is filtered.
        const auto offer = [&](int q) {
          bool live = false;
          for (int k = 0; k < r; ++k) live |= rowGap[k][q] <= reachable[k];
          if (live)
            compute(q);
          else if (stats_ != nullptr)
            stats_->skipped += static_cast<long long>(BallLanes(q)) * r;
        };
        // First the balls of each row's nearest centre and of its guess,
        // which bring every T down.
        int few = 0;
        for (int k = 0; k < r; ++k) {
          for (int q : {closest[sorted[i + k]], guessed[sorted[i + k]]}) {
            if (q < 0 || taken[q] != 0) continue;
            taken[q] = 1;
            visit[few++] = q;
          }
        }
        reach();
        for (int f = 0; f < few; ++f) offer(visit[f]);
        // The rest nearest first, roughly, sorted into four buckets by their
        // codes (see NearnessCodes) in one pass without branches: the balls
        // a row may be inside, then those within a quarter, a half and the
        // whole of the widest reach; the others are out of reach already,
        // and the first visits are done. Each is checked again against
        // the reach of its turn, which the balls before it have narrowed (a
        // sort costs more than it saves).
        int* const bucket[4] = {&buckets[0], &buckets[static_cast<std::size_t>(balls)],
                                &buckets[2 * static_cast<std::size_t>(balls)],
                                &buckets[3 * static_cast<std::size_t>(balls)]};
        int filled[4] = {0, 0, 0, 0};
        NearnessCodes(nearest.data(), balls, widest, code.data());
        for (int f = 0; f < few; ++f) code[visit[f]] = 5;  // visited already
        for (int q = 0; q < balls; ++q) {
          const int which = code[q];
          const int at = which < 3 ? which : 3;
          bucket[at][filled[at]] = q;  // kept only if counted
          filled[at] += which < 4;
        }
        for (int f = 0; f < few; ++f) taken[visit[f]] = 0;
        if (stats_ != nullptr)
          for (int q = 0; q < balls; ++q)
            if (code[q] == 4) stats_->skipped += static_cast<long long>(BallLanes(q)) * r;
        for (int w = 0; w < 4; ++w)
          for (int f = 0; f < filled[w]; ++f) {
            const int q = bucket[w][f];
            if (nearest[q] > widest) {
              if (stats_ != nullptr) stats_->skipped += static_cast<long long>(BallLanes(q)) * r;
            } else {
              offer(q);
            }
          }
        if (waiting >= 0) pair(waiting, blocks_);
        offered += balls;
        DecideCandidates(t);
        i += r;
      }
      if (computed > kBallShare * offered) {
        ballsPaid_ = false;
        return end;
      }
    }
    ballsPaid_ = true;
    return count;
  }

  // The rows order[first..] against runs of blocks that stay in the
  // second-level cache while every row passes them.
  void Scan(const std::vector<int>& order, int first) {
    const int count = static_cast<int>(order.size());
    const int run = std::max(1, 4096 / std::max(n_, 1));
    Tile t;
    for (int b0 = 0; b0 < blocks_; b0 += run) {
      const int b1 = std::min(blocks_, b0 + run);
      for (int i = first; i < count;) {
        const int r = count - i >= k_.width ? k_.width : 1;
        MakeTile(&order[i], r, t);
        const bool wide = r == k_.width;
        const FilterFn fn = wide ? k_.wide : k_.single;
        int b = b0;
        if (wide && float_) {
          MakeFloatTile(t);
          const FloatPairFn pair = two_ ? k_.floatPairTwo : k_.floatPair;
          for (; b < b1; b += 2) FloatPairOf(b, b + 1 < b1 ? b + 1 : blocks_, t, pair);
        }
        if (wide && k_.pair != nullptr && !two_)
          for (; b + 1 < b1; b += 2) FilterPair(b, b + 1, t, k_.pair);
        for (; b < b1; ++b) {
          Filter(b, t, fn, false);
          if (two_)
            Harvest(b, t);
          else
            FoldBounds(t);
        }
        DecideCandidates(t);
        i += r;
      }
    }
  }

  struct Candidate {
    int unit;
    double lower;
  };

  FilterKernels k_;
  const double* const* rows_;
  int units_;
  std::vector<int> unitAt_;  // see Layout
  std::vector<int> blockOf_;
  std::vector<int> lanesIn_;
  int n_;
  int blocks_;
  FilterPlan plan_;
  MatchStats* stats_;
  const int* guesses_;
  bool two_;
  const double* inputs_ = nullptr;
  int stride_ = 0;
  const std::vector<int>* which_ = nullptr;
  std::vector<double> packed_;  // panels, as FilterPlan lays them out
  std::vector<double> norms_;   // [stop][block][lane]
  std::vector<double> low_;     // W' of the first stop, [block][lane]
  std::vector<double> xnorms_;  // [row][stop]
  std::vector<RowState> state_;
  std::vector<Candidate> cand_[kMaxTile];
  double lower_[2 * kMaxTile * kLanes];
  alignas(64) double bounds_[kMaxTile][kLanes];
  double probed_ = 0.0;             // row-block pairs the probe tile left alive
  double boundScale_ = 1.0;         // see FilterOptions
  bool flat_ = false;               // the scans' flat panels are made and in use
  bool ballsPaid_ = false;          // the ball scan took every row without giving way
  bool borrowed_ = false;           // the buffers are the thread's, given back at the end
  bool tame_ = false;               // every weight is (see Tame)
  bool floatWeights_ = false;       // the weights suit the single-precision pass
  bool float_ = false;              // and so do this call's rows
  float floatSlack_ = 0.0f;         // its c
  std::vector<float> floatPacked_;  // the flat panels in floats
  std::vector<float> floatNorms_;   // W' per [block][lane]
  std::vector<float> floatRows_;    // the tile's rows in floats
  std::vector<double> gap_;         // the ball scan's, per row of a chunk and block
  FilterPlan flatPlan_;
  std::vector<double> flatPacked_;
  std::vector<double> flatNorms_;
  FilterPlan ballPlan_;  // the balls' centres, packed as units
  std::vector<double> ballPacked_;
  std::vector<double> ballNorms_;
  int ballBlocks_ = 1;  // blocks per ball, see MakeBalls
  int balls_ = 0;
  std::vector<int> ballLanes_;          // units per ball
  std::vector<double> reach_;           // per ball
  std::vector<float> ballFloatPacked_;  // the centres in floats, when float_
  std::vector<float> ballFloatNorms_;
};

}  // namespace

bool FilteredRows(const FilterKernels& kernels, const double* const* weightRows, int units, int n,
                  const double* inputs, int stride, const std::vector<int>& which, int* winners,
                  int* seconds, const FilterOptions& options) {
  FilteredSearch search(kernels, weightRows, units, n, options);
  return search.Run(inputs, stride, which, winners, seconds);
}

void FilteredBounds(const FilterKernels& kernels, const double* const* weightRows, int units, int n,
                    const double* input, double* lower, double* upper) {
  FilteredSearch search(kernels, weightRows, units, n, FilterOptions());
  search.Bounds(input, lower, upper);
}

bool FilteredFloatBounds(const FilterKernels& kernels, const double* const* weightRow, int n,
                         const double* input, double& lower, double& upper) {
  FilteredSearch search(kernels, weightRow, 1, n, FilterOptions());
  return search.FloatBounds(input, lower, upper);
}

}  // namespace kohport::detail
