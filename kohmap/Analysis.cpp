#include "kohmap/Analysis.h"

#include <cmath>
#include <cstddef>

#include "FileHandler/MapFile.h"
#include "kohmap/Blocks.h"
#include "kohmap/CommandSupport.h"

namespace kohmap {

using kohport::AccumulateQuality;
using kohport::kQualityBlockRows;
using kohport::QualityTotals;
using kohport::TKohonenNetwork;

std::string MajorityLabel(const LabelCounts& counts) {
  const std::pair<std::string, long long>* best = nullptr;
  for (const auto& c : counts)
    if (best == nullptr || c.second > best->second) best = &c;
  return best ? best->first : std::string();
}

LabelCounts::LabelCounts(std::initializer_list<Entry> given) {
  for (const Entry& entry : given) Add(entry.first, entry.second);
}

void LabelCounts::Add(const std::string& label, long long count) {
  const auto [at, added] = positions.try_emplace(label, entries.size());
  if (!added) {
    entries[at->second].second += count;
    return;
  }
  try {
    entries.emplace_back(label, count);
  } catch (...) {
    positions.erase(at);
    throw;
  }
}

void AddLabel(LabelCounts& counts, const std::string& label) {
  counts.Add(label);
}

double QualityReport::LabelPurity() const {
  return totals.rows == 0 ? 0.0
                          : static_cast<double>(majorityRows) / static_cast<double>(totals.rows);
}

std::vector<int> UnitCoordinates(const TKohonenNetwork& map, int unit) {
  std::vector<int> coords(static_cast<std::size_t>(map.n_dimensions));
  map.IndexToCoordinates(coords.data(), unit);
  return coords;
}

QualityReport ComputeQuality(const TKohonenNetwork& map, DataReader& reader,
                             kohport::Adjacency adjacency, int threads, Progress* progress) {
  QualityReport report;
  report.adjacency = adjacency;
  report.labelled = reader.HasLabels();
  const int units = kohport::MapUnits(map);
  report.totals.hits.assign(static_cast<std::size_t>(units), 0);
  if (report.labelled) report.unitLabels.resize(static_cast<std::size_t>(units));
  std::vector<QualityTotals> slotTotals(static_cast<std::size_t>(threads));
  std::vector<std::vector<int>> slotWinners(static_cast<std::size_t>(threads));
  RunBlocks(
      reader, threads, kQualityBlockRows, progress,
      [&](int slot, const DataBlock& block) {
        QualityTotals& t = slotTotals[static_cast<std::size_t>(slot)];
        t = QualityTotals();
        std::vector<int>& winners = slotWinners[static_cast<std::size_t>(slot)];
        winners.resize(static_cast<std::size_t>(block.rows));
        AccumulateQuality(map, block.values.data(), block.rows, block.width, adjacency, t,
                          winners.data());
      },
      [&](int slot, const DataBlock& block) {
        report.totals.Merge(slotTotals[static_cast<std::size_t>(slot)]);
        if (!report.labelled) return;
        const std::vector<int>& winners = slotWinners[static_cast<std::size_t>(slot)];
        for (int r = 0; r < block.rows; ++r)
          AddLabel(report.unitLabels[static_cast<std::size_t>(winners[r])],
                   block.labels[static_cast<std::size_t>(r)]);
      });
  // Every row of a unit whose label is the unit's majority label.
  for (const LabelCounts& counts : report.unitLabels) {
    const std::string majority = MajorityLabel(counts);
    for (const auto& c : counts)
      if (c.first == majority) report.majorityRows += c.second;
  }
  return report;
}

void WriteRowTable(const TKohonenNetwork& map, DataReader& reader, int threads, Progress* progress,
                   std::ostream& out) {
  out << "row\tunit";
  for (int k = 0; k < map.n_dimensions; ++k) out << "\tcoord" << k;
  out << "\tdistance";
  if (reader.HasLabels()) out << "\tlabel";
  out << '\n';
  std::vector<std::vector<int>> slotWinners(static_cast<std::size_t>(threads));
  std::vector<std::vector<double>> slotDistances(static_cast<std::size_t>(threads));
  std::vector<int> coords(static_cast<std::size_t>(map.n_dimensions));
  std::string line;
  RunBlocks(
      reader, threads, kQualityBlockRows, progress,
      [&](int slot, const DataBlock& block) {
        auto& winners = slotWinners[static_cast<std::size_t>(slot)];
        auto& distances = slotDistances[static_cast<std::size_t>(slot)];
        winners.resize(static_cast<std::size_t>(block.rows));
        distances.resize(static_cast<std::size_t>(block.rows));
        map.BestMatchBatch(block.values.data(), block.rows, block.width, winners.data());
        for (int r = 0; r < block.rows; ++r)
          distances[static_cast<std::size_t>(r)] = std::sqrt(kohport::SquaredDistance(
              map, winners[static_cast<std::size_t>(r)],
              block.values.data() + static_cast<std::size_t>(r) * block.width));
      },
      [&](int slot, const DataBlock& block) {
        const auto& winners = slotWinners[static_cast<std::size_t>(slot)];
        const auto& distances = slotDistances[static_cast<std::size_t>(slot)];
        for (int r = 0; r < block.rows; ++r) {
          const int unit = winners[static_cast<std::size_t>(r)];
          line = std::to_string(block.firstRow + r) + '\t' + std::to_string(unit);
          map.IndexToCoordinates(coords.data(), unit);
          for (int c : coords) line += '\t' + std::to_string(c);
          line += '\t' + NumberText(distances[static_cast<std::size_t>(r)]);
          if (!block.labels.empty()) line += '\t' + block.labels[static_cast<std::size_t>(r)];
          line += '\n';
          out << line;
        }
      });
}

std::vector<LabelCounts> ComputeUnitLabels(const TKohonenNetwork& map, DataReader& reader,
                                           int threads, Progress* progress) {
  std::vector<LabelCounts> labels(static_cast<std::size_t>(kohport::MapUnits(map)));
  std::vector<std::vector<int>> slotWinners(static_cast<std::size_t>(threads));
  RunBlocks(
      reader, threads, kQualityBlockRows, progress,
      [&](int slot, const DataBlock& block) {
        auto& winners = slotWinners[static_cast<std::size_t>(slot)];
        winners.resize(static_cast<std::size_t>(block.rows));
        map.BestMatchBatch(block.values.data(), block.rows, block.width, winners.data());
      },
      [&](int slot, const DataBlock& block) {
        const auto& winners = slotWinners[static_cast<std::size_t>(slot)];
        for (int r = 0; r < block.rows; ++r)
          AddLabel(labels[static_cast<std::size_t>(winners[static_cast<std::size_t>(r)])],
                   block.labels[static_cast<std::size_t>(r)]);
      });
  return labels;
}

}  // namespace kohmap
