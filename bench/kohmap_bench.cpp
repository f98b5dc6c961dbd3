// kohmap quality on a large data set, against the batch best match alone.
//
//   kohmap_bench [rows] [kohmap]
//
// Makes a 64 x 64 map of 16 inputs with random weights, writes it as a
// network description file in a temporary directory, and generates `rows`
// (default 1 000 000) random rows on the fly. Measures, in one run:
//  - TKohonenNetwork::BestMatchBatch alone over the rows, in memory, one
//    thread (the floor: the winner of every row and nothing else);
//  - AccumulateQuality alone over the same rows, one thread (best and
//    second-best unit, distances, hits, topographic errors);
//  - the kohmap program, `kohmap quality MAP - --quiet -j 1` and `-j 2`, the
//    rows written as text into its standard input by this process.
// Prints rows per second (wall clock) for each and the ratios to the batch
// best match, and the CPU time kohmap itself used: on a shared machine the
// wall clock of -j 2 shows how many cores were free, the CPU time what the
// work cost.
// No data file is written: the rows exist only in memory and in the pipe.
#include <sys/resource.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "MapFiles/MapFile.h"
#include "NeuralNets/KohonenQuality.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kInputs = 16;
constexpr int kSide = 64;
constexpr int kBlock = kohport::kQualityBlockRows;

// CPU seconds of this thread.
double ThreadCpu() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

// Row r's values: the same for every measurement, made from r alone.
void MakeRows(long long first, int count, std::vector<double>& rows) {
  rows.resize(static_cast<std::size_t>(count) * kInputs);
  for (int r = 0; r < count; ++r) {
    std::mt19937_64 gen(static_cast<unsigned long long>(first + r));
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    for (int j = 0; j < kInputs; ++j) rows[static_cast<std::size_t>(r) * kInputs + j] = value(gen);
  }
}

// CPU seconds (user and system) of the children that have ended so far.
double ChildCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct Timing {
  double wall = 0.0;
  double cpu = 0.0;  // of kohmap alone (the writer of the rows is this process)
};

Timing RunKohmap(const std::string& kohmap, const std::string& map, long long rows, int threads,
                 const std::string& out) {
  const std::string command =
      kohmap + " quality " + map + " - --quiet --json -j " + std::to_string(threads) + " > " + out;
  const double cpuBefore = ChildCpuSeconds();
  const auto start = Clock::now();
  std::FILE* pipe = popen(command.c_str(), "w");
  if (!pipe) {
    std::perror("popen");
    std::exit(1);
  }
  std::vector<double> values;
  std::string text;
  char buf[64];
  for (long long first = 0; first < rows; first += kBlock) {
    const int count = static_cast<int>(std::min<long long>(kBlock, rows - first));
    MakeRows(first, count, values);
    text.clear();
    for (int r = 0; r < count; ++r) {
      for (int j = 0; j < kInputs; ++j) {
        const auto res =
            std::to_chars(buf, buf + sizeof buf, values[static_cast<std::size_t>(r) * kInputs + j]);
        text.append(buf, res.ptr);
        text += j + 1 < kInputs ? ' ' : '\n';
      }
    }
    std::fwrite(text.data(), 1, text.size(), pipe);
  }
  const int status = pclose(pipe);
  Timing t;
  t.wall = Seconds(start);
  t.cpu = ChildCpuSeconds() - cpuBefore;
  if (status != 0) {
    std::fprintf(stderr, "kohmap failed (%d)\n", status);
    std::exit(1);
  }
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  const long long rows = argc > 1 ? std::atoll(argv[1]) : 1000000;
  const std::string kohmap = argc > 2 ? argv[2] : KOHMAP_PROGRAM;

  const int sizes[] = {kSide, kSide};
  kohport::TKohonenNetwork map(kInputs, 2, sizes);
  std::mt19937_64 gen(1);
  std::uniform_real_distribution<double> weight(-1.0, 1.0);
  double* const* units = kohport::MapWeightRows(map);
  for (int u = 0; u < kSide * kSide; ++u)
    for (int j = 0; j < kInputs; ++j) units[u][j] = weight(gen);
  char dir[] = "/tmp/kohmap_bench_XXXXXX";
  if (!mkdtemp(dir)) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::string mapPath = std::string(dir) + "/map64.net";
  const std::string out = std::string(dir) + "/quality.json";
  kohport::SaveMapFile(mapPath, map, kohport::MapFormat::Network);

  std::printf("kohmap quality: %lld rows, 64 x 64 map of 16 inputs\n", rows);
  std::vector<double> values;
  std::vector<int> winners(kBlock);
  double generate = 0.0, batch = 0.0, quality = 0.0, batchCpu = 0.0, qualityCpu = 0.0;
  kohport::QualityTotals totals;
  for (long long first = 0; first < rows; first += kBlock) {
    const int count = static_cast<int>(std::min<long long>(kBlock, rows - first));
    auto t = Clock::now();
    MakeRows(first, count, values);
    generate += Seconds(t);
    t = Clock::now();
    double c = ThreadCpu();
    map.BestMatchBatch(values.data(), count, kInputs, winners.data());
    batch += Seconds(t);
    batchCpu += ThreadCpu() - c;
    t = Clock::now();
    c = ThreadCpu();
    kohport::QualityTotals block;
    kohport::AccumulateQuality(map, values.data(), count, kInputs, kohport::Adjacency::All, block);
    totals.Merge(block);
    quality += Seconds(t);
    qualityCpu += ThreadCpu() - c;
  }
  const double rb = rows / batch;
  const double rbCpu = rows / batchCpu;
  auto line = [&](const char* what, double seconds) {
    std::printf("  %-44s %8.2f s %12.0f rows/s  %5.2f x batch best match\n", what, seconds,
                rows / seconds, (rows / seconds) / rb);
  };
  auto cpuLine = [&](double cpu) {
    std::printf("  %-44s %8.2f s of CPU %5.0f rows/CPU s  %5.2f x batch best match\n", "", cpu,
                rows / cpu, (rows / cpu) / rbCpu);
  };
  line("BestMatchBatch alone (1 thread)", batch);
  cpuLine(batchCpu);
  line("AccumulateQuality alone (1 thread)", quality);
  cpuLine(qualityCpu);
  for (int threads : {1, 2}) {
    const Timing t = RunKohmap(kohmap, mapPath, rows, threads, out);
    const std::string what =
        "kohmap quality -j " + std::to_string(threads) + " (text through a pipe)";
    line(what.c_str(), t.wall);
    cpuLine(t.cpu);
  }
  std::printf("  (generating the rows in memory took %.2f s; quantization error %.6g)\n", generate,
              totals.QuantizationError());
  std::remove(out.c_str());
  std::remove(mapPath.c_str());
  rmdir(dir);
  return 0;
}
