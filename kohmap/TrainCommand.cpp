// kohmap train DATA -o OUT: a new map trained on the rows of DATA, or an
// existing one (--init MAPFILE) trained further.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "MapFiles/TextFields.h"
#include "NeuralNets/KohonenTraining.h"
#include "common/TException.h"
#include "kohmap/CommandSupport.h"
#include "kohmap/Commands.h"
#include "kohmap/DataOptions.h"
#include "kohmap/Exchange.h"
#include "support/ThreadBlocks.h"

namespace kohmap {

namespace {

// The command's settings as CLI11 fills them in. Most stay text until Run parses them, so an
// unknown mode, schedule or topology is reported by Run's own checks rather than by the option
// parser.
struct TrainOptions {
  DataOptions data;
  std::string out;
  int digits = kNetworkDigits;
  std::string grid;
  std::string topology;
  bool toroidal = false;
  int epochs = 100;
  std::string mode = "batch";
  std::string neighbourhood = "gaussian";
  std::string radius;
  std::string rate;
  std::string schedule = "linear";
  std::string init = "pca";
  std::uint64_t seed = 0;
  std::string log;
  // Limited to 1 through 2^24 by the option's check; it is passed to the training setup as the
  // rows per block of work.
  int blockRows = 4096;
};

// "R0" or "R0:R1" into `first` and, when given, `second`.
void ParsePair(const std::string& option, const std::string& text, double& first,
               std::optional<double>& second) {
  // For "3:1", colon is 1, so a is 3 and b is 1. For "3", colon is npos, substr(0, npos) is the
  // whole text and b stays empty. For "3:", b fails to parse and the call throws. `second` is
  // always overwritten, even with an empty optional.
  const std::size_t colon = text.find(':');
  const std::optional<double> a = kohport::ParseDouble(text.substr(0, colon));
  std::optional<double> b;
  if (colon != std::string::npos) b = kohport::ParseDouble(text.substr(colon + 1));
  if (!a || (colon != std::string::npos && !b))
    throw CommandError(option + ": '" + text + "' is not a number or two numbers A:B");
  first = *a;
  second = b;
}

// The epoch line on a terminal: shown when standard error is one and not
// with --quiet, cleared at the end.
class EpochProgress {
 public:
  // The line is drawn only when --quiet is off and standard error is a terminal, so redirected
  // output never gets the carriage returns and escape codes.
  explicit EpochProgress(bool quiet) : enabled(!quiet && isatty(STDERR_FILENO) == 1) {}
  // The destructor also clears the line, so an exception thrown out of training still leaves the
  // terminal clean.
  ~EpochProgress() { Finish(); }
  EpochProgress(const EpochProgress&) = delete;
  EpochProgress& operator=(const EpochProgress&) = delete;
  void Show(const kohport::EpochReport& r, double seconds) {
    if (!enabled) return;
    // Remaining time is the mean time per finished epoch times the epochs still to run. r.epoch is
    // zero-based. After epoch index 9 of 100 at 50 s, that is 5 s times 90, or 450 s, printed as
    // "7:30 left".
    const double left = seconds / (r.epoch + 1) * (r.epochs - r.epoch - 1);
    char line[160];
    // The leading \r rewrites the same line each epoch. The trailing \033[K erases what is left of
    // a longer earlier line. snprintf truncates anything past 160 bytes.
    std::snprintf(line, sizeof line, "\rkohmap: epoch %d/%d, radius %.3g, %lld:%02lld left\033[K",
                  r.epoch + 1, r.epochs, r.radius, static_cast<long long>(left) / 60,
                  static_cast<long long>(left) % 60);
    std::fputs(line, stderr);
    std::fflush(stderr);
    shown = true;
  }
  // Calling this a second time does nothing, because shown is reset.
  void Finish() {
    if (!shown) return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    shown = false;
  }

 private:
  bool enabled;
  bool shown = false;
};

// All options are parsed and checked before the data file is read, so a bad option fails without
// reading any input.
void Run(const TrainOptions& o) {
  kohport::TrainingSetup setup;
  kohport::TrainingOptions& t = setup.options;
  t.epochs = o.epochs;
  t.mode = kohport::ParseTrainingMode(o.mode);
  t.neighbourhood = kohport::ParseNeighbourhood(o.neighbourhood);
  t.schedule = kohport::ParseSchedule(o.schedule);
  t.seed = o.seed;
  // Only a given --radius overrides t's radii. Without R1, radius1 keeps the value t already had.
  if (!o.radius.empty()) {
    double r0 = 0.0;
    std::optional<double> r1;
    ParsePair("--radius", o.radius, r0, r1);
    t.radius0 = r0;
    if (r1) t.radius1 = *r1;
  }
  if (!o.rate.empty()) {
    std::optional<double> a1;
    // The first number goes straight into t.rate0; rate1 changes only when A1 is given.
    ParsePair("--rate", o.rate, t.rate0, a1);
    if (a1) t.rate1 = *a1;
  }
  kohport::CheckTrainingOptions(t);
  setup.blockRows = o.blockRows;
  setup.measure = !o.log.empty();

  kohport::Topology topology;
  // With no --topology, the shape stays as the default-constructed Topology has it.
  if (!o.topology.empty() && !kohport::ParseGridShape(o.topology.c_str(), topology.shape))
    throw CommandError("--topology: unknown topology '" + o.topology +
                       "' (rectangular or hexagonal)");
  topology.toroidal = o.toroidal;
  std::vector<int> sizes;
  if (!o.grid.empty()) sizes = ParseGrid(o.grid);

  std::optional<kohport::MapFile> start;
  if (o.init == "random") {
    setup.init = kohport::Initialisation::Random;
  } else if (o.init == "pca") {
    setup.init = kohport::Initialisation::Pca;
  } else {
    // start owns the loaded map for the rest of Run, which keeps setup.initialMap valid while
    // TrainMap runs.
    start = LoadMap(o.init);
    setup.init = kohport::Initialisation::Map;
    setup.initialMap = start->map.get();
    // The map's grid is the first n_dimensions entries of its dimensions, compared whole with the
    // --grid sizes.
    const std::vector<int> own(start->map->dimensions.begin(),
                               start->map->dimensions.begin() + start->map->n_dimensions);
    if (!sizes.empty() && sizes != own)
      throw CommandError("--grid " + GridText(sizes) + " disagrees with the grid " + GridText(own) +
                         " of " + o.init);
    const kohport::Topology mapTopology = start->map->GetTopology();
    // The shape is compared only when --topology was given. Asking for --toroidal on a map that is
    // not toroidal is refused, but a toroidal map trained without --toroidal is not.
    if ((!o.topology.empty() && topology.shape != mapTopology.shape) ||
        (o.toroidal && !mapTopology.toroidal))
      throw CommandError(std::string("--topology and --toroidal disagree with the topology ") +
                         kohport::TopologyName(mapTopology) + " of " + o.init);
  }
  if (!start && sizes.empty())
    throw CommandError("--grid is needed unless --init names a map file");
  setup.sizes = sizes;
  setup.topology = topology;
  // The result is discarded; the call is made only so that sizes the topology cannot have throw
  // here.
  if (!start) kohport::GridGeometry(sizes, topology);  // refuses a topology the sizes cannot have

  // The rows, all in memory: training reads them once per epoch.
  const DataSource source = o.data.Source();
  const std::string text = source.path == "-" ? ReadExchangeFile("-") : ReadWholeFile(source.path);
  int inputs = 0;
  // The input count comes from the starting map, else from the chosen columns, else from the first
  // row's width. A positive labelColumn takes one field off that width.
  if (start)
    inputs = kohport::MapInputs(*start->map);
  else if (!source.columns.empty())
    inputs = static_cast<int>(source.columns.size());
  else
    inputs = FirstRowWidth(text, source.labelColumn) - (source.labelColumn > 0 ? 1 : 0);
  if (inputs < 1) throw CommandError("DATA: no rows to train on");
  DataReader reader(source, inputs, text);
  std::vector<double> values;
  DataBlock block;
  // Blocks are appended into one contiguous vector. rows.rows points into it, so values must not
  // grow or be freed until TrainMap returns.
  while (reader.Next(block, 4096))
    values.insert(values.end(), block.values.begin(), block.values.end());
  kohport::TrainingRows rows;
  rows.rows = values.data();
  // With rows packed back to back (stride = inputs), 10 000 values at 4 inputs make 2500 rows.
  rows.count = static_cast<long long>(values.size() / static_cast<std::size_t>(inputs));
  rows.inputs = inputs;
  rows.stride = inputs;

  std::unique_ptr<ResultSink> log;
  // The log is committed only after the map has been saved, at the very end of Run.
  if (!o.log.empty()) log = std::make_unique<ResultSink>(o.log);
  EpochProgress progress(o.data.quiet);
  kohport::ThreadBlockRunner runner(o.data.Threads());
  using Clock = std::chrono::steady_clock;
  const Clock::time_point begin = Clock::now();
  const std::unique_ptr<kohport::TKohonenNetwork> map =
      kohport::TrainMap(rows, setup, runner, [&](const kohport::EpochReport& r) {
        const Clock::time_point now = Clock::now();
        if (log) {
          nlohmann::json line;
          line["epoch"] = r.epoch + 1;
          line["radius"] = r.radius;
          line["rate"] = t.mode == kohport::TrainingMode::Online ? nlohmann::json(r.rate)
                                                                 : nlohmann::json(nullptr);
          line["quantisation_error"] = r.quantisationError;
          line["topographic_error"] = r.topographicError;
          line["seconds"] = r.seconds;
          log->Stream() << line.dump() << '\n';
        }
        progress.Show(r, std::chrono::duration<double>(now - begin).count());
      });
  // The progress line is cleared before the warnings below, so they do not print over it.
  progress.Finish();
  // The data's header names the inputs; without one, a starting map's names stay.
  std::vector<std::string> names = reader.InputNames();
  if (names.empty() && start) names = start->names;
  // The map is always written as a network description. The two warnings then report input names
  // and digits that this format cannot hold.
  SaveMap(o.out, *map, kohport::MapFormat::Network, nullptr, o.digits, names);
  const std::string dropped = kohport::NamesLost(names, kohport::MapFormat::Network);
  if (!dropped.empty()) std::cerr << "kohmap: warning: " << dropped << "\n";
  const std::string lost = DigitsWarning(*map, kohport::MapFormat::Network, o.digits);
  if (!lost.empty()) std::cerr << "kohmap: warning: " << lost << "\n";
  if (log) log->Commit();
}

}  // namespace

void AddTrainCommand(CLI::App& app) {
  // The options live in a shared_ptr because the callback runs after this function returns. CLI11
  // writes into the options during parsing, then the callback calls Run.
  auto o = std::make_shared<TrainOptions>();
  auto* command = app.add_subcommand(
      "train", "Train a new map on the rows of DATA, or an existing map further (--init MAP)");
  command->footer(
      "Batch training sets every unit, each epoch, to the neighbourhood-weighted mean of the rows "
      "its neighbours won; online training moves the units row by row in an order shuffled from "
      "the seed. The map written is the same for any -j and any way the rows are split.");
  AddDataOptions(*command, o->data);
  command->add_option("-o,--output", o->out, "Network file to write ('-': standard output)")
      ->required();
  AddDigitsOption(*command, o->digits);
  command->add_option("--grid", o->grid,
                      "Grid sizes in X x Y order, e.g. 10x8 (taken from the map with --init MAP)");
  command->add_option("--topology", o->topology, "rectangular (default) or hexagonal");
  command->add_flag("--toroidal", o->toroidal, "Wrap the grid round every axis");
  command->add_option("--epochs", o->epochs, "Passes over the data (default 100)")
      ->check(CLI::PositiveNumber);
  command->add_option("--mode", o->mode, "batch (default) or online");
  command->add_option("--neighbourhood", o->neighbourhood,
                      "gaussian (default), bubble or cutgaussian");
  command->add_option("--radius", o->radius,
                      "Neighbourhood radius from R0 to R1 over the epochs, R0[:R1] (default: R0 "
                      "covers 2/3 of the unit-to-unit grid distances, R1 = 1)");
  command->add_option("--rate", o->rate,
                      "Online learning rate from A0 to A1, A0[:A1] (default 0.05:0.01)");
  command->add_option("--schedule", o->schedule,
                      "linear (default) or exponential: the radius geometrically and the online "
                      "rate by the inverse-time rule");
  command->add_option("--init", o->init, "random (distinct rows), pca (default) or a map file");
  command->add_option("--seed", o->seed,
                      "Seed of the random start and the online order (default 0)");
  command->add_option("--log", o->log,
                      "Write one JSON line per epoch: epoch, radius, rate, quantisation and "
                      "topographic error of the map after it, seconds");
  command->add_option("--block-rows", o->blockRows, "Rows per block of work (default 4096)")
      ->check(CLI::Range(1, 1 << 24))
      ->group("");
  command->callback([o] { Run(*o); });
}

}  // namespace kohmap
