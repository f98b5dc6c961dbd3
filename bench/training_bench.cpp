// Batch training against the best match alone: the time of each epoch of
// TrainMap (one thread) divided by the time of one exact batch best-match
// pass over the same rows on the trained map. Clustered rows, a 40 x 40
// map; gaussian, bubble and cut gaussian neighbourhoods, and the hexagonal
// grid. Prints one line per case; the figures are ratios from one run.
#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

#include "NeuralNets/KohonenTraining.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

}  // namespace

int main(int argc, char** argv) {
  const int rows = argc > 1 ? std::atoi(argv[1]) : 20000;
  const int inputs = argc > 2 ? std::atoi(argv[2]) : 16;
  const int epochs = 10;
  std::mt19937 gen(1);
  std::normal_distribution<double> normal(0.0, 1.0);
  std::vector<double> centres(40 * static_cast<std::size_t>(inputs));
  for (double& c : centres) c = 5.0 * normal(gen);
  std::vector<double> data(static_cast<std::size_t>(rows) * inputs);
  for (int r = 0; r < rows; ++r)
    for (int i = 0; i < inputs; ++i)
      data[static_cast<std::size_t>(r) * inputs + i] =
          centres[static_cast<std::size_t>(r % 40) * inputs + i] + normal(gen);
  kohport::TrainingRows in{data.data(), rows, inputs, inputs};

  struct Case {
    const char* name;
    kohport::Neighbourhood neighbourhood;
    kohport::GridShape shape;
  };
  const Case cases[] = {
      {"gaussian rectangular", kohport::Neighbourhood::Gaussian, kohport::GridShape::Rectangular},
      {"bubble rectangular", kohport::Neighbourhood::Bubble, kohport::GridShape::Rectangular},
      {"cutgaussian rectangular", kohport::Neighbourhood::CutGaussian,
       kohport::GridShape::Rectangular},
      {"gaussian hexagonal", kohport::Neighbourhood::Gaussian, kohport::GridShape::Hexagonal},
      {"bubble hexagonal", kohport::Neighbourhood::Bubble, kohport::GridShape::Hexagonal}};
  std::printf("%d rows, %d inputs, 40 x 40 map, %d batch epochs, one thread\n", rows, inputs,
              epochs);
  for (const Case& c : cases) {
    kohport::TrainingSetup setup;
    setup.sizes = {40, 40};
    setup.topology.shape = c.shape;
    setup.options.epochs = epochs;
    setup.options.neighbourhood = c.neighbourhood;
    kohport::BlockRunner serial;
    std::vector<double> epochSeconds;
    Clock::time_point last = Clock::now();
    const auto map = kohport::TrainMap(in, setup, serial, [&](const kohport::EpochReport&) {
      const Clock::time_point now = Clock::now();
      epochSeconds.push_back(Seconds(last, now));
      last = now;
    });
    std::vector<int> winners(static_cast<std::size_t>(rows));
    const Clock::time_point a = Clock::now();
    map->BestMatchBatch(data.data(), rows, inputs, winners.data());
    const double pass = Seconds(a, Clock::now());
    double late = 0.0;  // the last half of the epochs, where the map has settled
    for (int e = epochs / 2; e < epochs; ++e) late += epochSeconds[static_cast<std::size_t>(e)];
    late /= epochs - epochs / 2;
    std::printf("%-26s first epoch %.2fx, late epochs %.2fx one best-match pass (%.4f s)\n", c.name,
                epochSeconds[0] / pass, late / pass, pass);
  }
  return 0;
}
