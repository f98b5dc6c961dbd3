// The computations behind quality, map and label, apart from the command
// line: rows streamed from a DataReader through the map on several threads,
// with results gathered in row order so they are the same for any number of
// threads.
#ifndef KOHPORT_KOHMAP_ANALYSIS_H
#define KOHPORT_KOHMAP_ANALYSIS_H

#include <cstddef>
#include <initializer_list>
#include <ostream>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "NeuralNets/KohonenQuality.h"
#include "NeuralNets/TKohonenNetwork.h"
#include "kohmap/DataReader.h"

namespace kohmap {

class Progress;

// The labels of one unit with their counts, in the order they first came.
// Read as a sequence of (label, count) pairs; a label is found by hashing, so
// counting takes time linear in the rows however many labels there are.
class LabelCounts {
 public:
  using Entry = std::pair<std::string, long long>;
  using const_iterator = std::vector<Entry>::const_iterator;
  using iterator = const_iterator;

  LabelCounts() = default;
  // The counts of `entries` in their order; equal labels sum.
  LabelCounts(std::initializer_list<Entry> entries);

  // Adds 1 to `label`'s count, appending it with a count of 1 when new.
  void Add(const std::string& label) { Add(label, 1); }

  std::size_t size() const noexcept { return entries.size(); }
  bool empty() const noexcept { return entries.empty(); }
  const Entry& operator[](std::size_t i) const { return entries[i]; }
  const_iterator begin() const noexcept { return entries.begin(); }
  const_iterator end() const noexcept { return entries.end(); }

  friend bool operator==(const LabelCounts& a, const LabelCounts& b) {
    return a.entries == b.entries;
  }
  friend bool operator!=(const LabelCounts& a, const LabelCounts& b) { return !(a == b); }

 private:
  void Add(const std::string& label, long long count);

  std::vector<Entry> entries;
  std::unordered_map<std::string, std::size_t> positions;  // label -> its entry
};

// The majority label of `counts`: the largest count, ties to the label that
// came first; empty when there is none.
std::string MajorityLabel(const LabelCounts& counts);

// Adds one row's label to a unit's counts (equal names sum, as LabelMap does).
void AddLabel(LabelCounts& counts, const std::string& label);

// Whether data look like they were scaled as the map's weights are. A row
// lies far outside the map when one of its inputs lies more than one weight
// range (the input's largest minus smallest weight over the map's units)
// below the smallest weight or above the largest; when at least one row in
// ten does, the data probably lack the scaling the map was trained with.
class ScaleCheck {
 public:
  explicit ScaleCheck(const kohport::TKohonenNetwork& map);
  // Counts the rows of `block`; called in row order.
  void Add(const DataBlock& block);
  long long Rows() const { return rows; }
  long long FarRows() const { return farRows; }
  // The warning to print ("warning: ..."), empty when fewer than one row in
  // ten lies far outside.
  std::string Warning() const;

 private:
  std::vector<double> low, high;  // per input: the weights' minimum and maximum, widened
  long long rows = 0;
  long long farRows = 0;
};

// What quality reports.
struct QualityReport {
  kohport::QualityTotals totals;
  kohport::Adjacency adjacency = kohport::Adjacency::All;
  bool labelled = false;
  std::vector<LabelCounts> unitLabels;  // per unit, when labelled
  long long majorityRows = 0;           // rows whose label is their unit's majority label
  double LabelPurity() const;
};

// Runs every row of `reader` through `map`. Throws DataError, CommandError,
// and the library's TException for rows no unit can match.
// `scale`, when given, counts every row.
QualityReport ComputeQuality(const kohport::TKohonenNetwork& map, DataReader& reader,
                             kohport::Adjacency adjacency, int threads, Progress* progress,
                             ScaleCheck* scale = nullptr);

// Writes the map table of `map`: the header line, then per row
// "row unit coord... distance [label]", tab-separated.
void WriteRowTable(const kohport::TKohonenNetwork& map, DataReader& reader, int threads,
                   Progress* progress, std::ostream& out, ScaleCheck* scale = nullptr);

// The label counts of every unit, as LabelMap sums them (each row adds 1 to
// its label on its winner). Requires labels.
std::vector<LabelCounts> ComputeUnitLabels(const kohport::TKohonenNetwork& map, DataReader& reader,
                                           int threads, Progress* progress);

// Each row's winner, in row order, and with `labels` given, each row's
// label (the reader must have labels then).
void ComputeRowWinners(const kohport::TKohonenNetwork& map, DataReader& reader, int threads,
                       Progress* progress, std::vector<int>& winners,
                       std::vector<std::string>* labels);

// A unit's grid coordinates.
std::vector<int> UnitCoordinates(const kohport::TKohonenNetwork& map, int unit);

}  // namespace kohmap

#endif
