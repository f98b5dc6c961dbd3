/*
 * Runs data rows through a Kohonen map to build the quality report, the per-row table, per-unit
 * label counts and per-row winners, each through RunBlocks. In each of these, the work callback
 * finds a block's winners (and, for quality, its totals) in buffers owned by its slot, and the
 * done callback, which runs on the calling thread in block order, moves them into the result. The
 * slot buffers are reused from round to round, which works because every done call of a round runs
 * before the next round's work. LabelCounts keeps labels in first-seen order with a hash index
 * beside them, and ScaleCheck receives blocks in row order from the done callbacks.
 */
#include "kohmap/Analysis.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "MapFiles/MapFile.h"
#include "kohmap/Blocks.h"
#include "kohmap/CommandSupport.h"

namespace kohmap {

using kohport::AccumulateQuality;
using kohport::kQualityBlockRows;
using kohport::QualityTotals;
using kohport::TKohonenNetwork;

// The strict > keeps the earlier label on a tie, so {a:2, b:2} gives "a"; empty counts give the
// empty string.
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
  // try_emplace stores the index the new entry is about to get; a label already present just adds
  // `count` to its entry.
  const auto [at, added] = positions.try_emplace(label, entries.size());
  if (!added) {
    entries[at->second].second += count;
    return;
  }
  // If the append throws, the index entry just added is erased, so `positions` never points past
  // `entries`.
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

// For each input, finds the smallest and largest weight over all units and widens both by their
// difference: weights from 2 to 5 (width 3) give bounds -1 and 8.
ScaleCheck::ScaleCheck(const TKohonenNetwork& map) {
  const int n = kohport::MapInputs(map);
  const int units = kohport::MapUnits(map);
  const double* const* weights = kohport::MapWeightRows(map);
  for (int i = 0; i < n; ++i) {
    double lo = HUGE_VAL, hi = -HUGE_VAL;
    for (int u = 0; u < units && weights != nullptr; ++u) {
      lo = std::min(lo, weights[u][i]);
      hi = std::max(hi, weights[u][i]);
    }
    // With no weight rows or no units, lo stays +HUGE_VAL and hi stays -HUGE_VAL, so the width is
    // -infinity and both bounds become infinite, which marks no row as far.
    const double width = hi - lo;
    // A map without weights for an input, or with non-finite ones, says nothing.
    low.push_back(std::isfinite(width) ? lo - width : -HUGE_VAL);
    high.push_back(std::isfinite(width) ? hi + width : HUGE_VAL);
  }
}

void ScaleCheck::Add(const DataBlock& block) {
  // Only inputs both the map and the block have are compared; extra block columns are ignored.
  const std::size_t n = std::min(low.size(), static_cast<std::size_t>(block.width));
  for (int r = 0; r < block.rows; ++r) {
    const double* row = block.values.data() + static_cast<std::size_t>(r) * block.width;
    bool far = false;
    // A row is far as soon as one input lies outside its bounds, so the scan stops there.
    for (std::size_t i = 0; i < n && !far; ++i) far = row[i] < low[i] || row[i] > high[i];
    farRows += far ? 1 : 0;
  }
  rows += block.rows;
}

std::string ScaleCheck::Warning() const {
  // Warns when at least one row in ten is far: 10 far of 100 warns, 9 of 100 does not; the zero
  // test also covers a check that counted no rows.
  if (farRows == 0 || farRows * 10 < rows) return "";
  return "warning: " + std::to_string(farRows) + " of " + std::to_string(rows) +
         " rows lie far outside the map's weights (an input more than the input's weight range "
         "beyond its smallest or largest weight); the data may need the scaling the map was "
         "trained with";
}

QualityReport ComputeQuality(const TKohonenNetwork& map, DataReader& reader,
                             kohport::Adjacency adjacency, int threads, Progress* progress,
                             ScaleCheck* scale) {
  QualityReport report;
  report.adjacency = adjacency;
  report.labelled = reader.HasLabels();
  const int units = kohport::MapUnits(map);
  report.totals.hits.assign(static_cast<std::size_t>(units), 0);
  if (report.labelled) report.unitLabels.resize(static_cast<std::size_t>(units));
  // Each slot has its own totals and winners, so the work threads write to nothing shared.
  std::vector<QualityTotals> slotTotals(static_cast<std::size_t>(threads));
  std::vector<std::vector<int>> slotWinners(static_cast<std::size_t>(threads));
  RunBlocks(
      reader, threads, kQualityBlockRows, progress,
      [&](int slot, const DataBlock& block) {
        QualityTotals& t = slotTotals[static_cast<std::size_t>(slot)];
        // The slot is reused from round to round, so its totals are reset and the merge below adds
        // only this block.
        t = QualityTotals();
        std::vector<int>& winners = slotWinners[static_cast<std::size_t>(slot)];
        winners.resize(static_cast<std::size_t>(block.rows));
        AccumulateQuality(map, block.values.data(), block.rows, block.width, adjacency, t,
                          winners.data());
      },
      [&](int slot, const DataBlock& block) {
        // Merging in block order keeps the floating-point sums the same for any number of threads.
        report.totals.Merge(slotTotals[static_cast<std::size_t>(slot)]);
        if (scale != nullptr) scale->Add(block);
        if (!report.labelled) return;
        const std::vector<int>& winners = slotWinners[static_cast<std::size_t>(slot)];
        for (int r = 0; r < block.rows; ++r)
          AddLabel(report.unitLabels[static_cast<std::size_t>(winners[r])],
                   block.labels[static_cast<std::size_t>(r)]);
      });
  // Every row of a unit whose label is the unit's majority label.
  for (const LabelCounts& counts : report.unitLabels) {
    // Labels are unique within a LabelCounts, so this adds the count of exactly one entry per
    // non-empty unit.
    const std::string majority = MajorityLabel(counts);
    for (const auto& c : counts)
      if (c.first == majority) report.majorityRows += c.second;
  }
  return report;
}

void WriteRowTable(const TKohonenNetwork& map, DataReader& reader, int threads, Progress* progress,
                   std::ostream& out, ScaleCheck* scale) {
  out << "row\tunit";
  for (int k = 0; k < map.n_dimensions; ++k) out << "\tcoord" << k;
  out << "\tdistance";
  if (reader.HasLabels()) out << "\tlabel";
  out << '\n';
  std::vector<std::vector<int>> slotWinners(static_cast<std::size_t>(threads));
  std::vector<std::vector<double>> slotDistances(static_cast<std::size_t>(threads));
  // `coords` and `line` are used only in the done callback, which runs on the calling thread, so
  // they are shared across blocks without races.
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
        // The distance column is the Euclidean distance from the row to its winner's weights.
        for (int r = 0; r < block.rows; ++r)
          distances[static_cast<std::size_t>(r)] = std::sqrt(kohport::SquaredDistance(
              map, winners[static_cast<std::size_t>(r)],
              block.values.data() + static_cast<std::size_t>(r) * block.width));
      },
      [&](int slot, const DataBlock& block) {
        const auto& winners = slotWinners[static_cast<std::size_t>(slot)];
        const auto& distances = slotDistances[static_cast<std::size_t>(slot)];
        if (scale != nullptr) scale->Add(block);
        for (int r = 0; r < block.rows; ++r) {
          const int unit = winners[static_cast<std::size_t>(r)];
          // firstRow + r numbers the row within the whole input, not within the block.
          line = std::to_string(block.firstRow + r) + '\t' + std::to_string(unit);
          map.IndexToCoordinates(coords.data(), unit);
          for (int c : coords) line += '\t' + std::to_string(c);
          line += '\t' + NumberText(distances[static_cast<std::size_t>(r)]);
          if (!block.labels.empty())
            line += '\t' + LabelField(block.labels[static_cast<std::size_t>(r)]);
          line += '\n';
          out << line;
        }
      });
}

std::vector<LabelCounts> ComputeUnitLabels(const TKohonenNetwork& map, DataReader& reader,
                                           int threads, Progress* progress) {
  // One LabelCounts per unit; the done callback reads a label for every row, so the reader must
  // supply labels.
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

void ComputeRowWinners(const TKohonenNetwork& map, DataReader& reader, int threads,
                       Progress* progress, std::vector<int>& winners,
                       std::vector<std::string>* labels) {
  // Both outputs start empty and grow in block order, so winners[i] is the winner of the i-th row
  // read.
  winners.clear();
  if (labels) labels->clear();
  std::vector<std::vector<int>> slotWinners(static_cast<std::size_t>(threads));
  RunBlocks(
      reader, threads, kQualityBlockRows, progress,
      [&](int slot, const DataBlock& block) {
        auto& mine = slotWinners[static_cast<std::size_t>(slot)];
        mine.resize(static_cast<std::size_t>(block.rows));
        map.BestMatchBatch(block.values.data(), block.rows, block.width, mine.data());
      },
      [&](int slot, const DataBlock& block) {
        const auto& mine = slotWinners[static_cast<std::size_t>(slot)];
        winners.insert(winners.end(), mine.begin(), mine.end());
        // Labels are appended together with the winners, so labels[i] belongs to the same row as
        // winners[i].
        if (labels) labels->insert(labels->end(), block.labels.begin(), block.labels.end());
      });
}

}  // namespace kohmap
