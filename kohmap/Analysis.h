// The computations behind quality, map and label, apart from the command
// line: rows streamed from a DataReader through the map on several threads,
// with results gathered in row order so they are the same for any number of
// threads.
#ifndef KOHPORT_KOHMAP_ANALYSIS_H
#define KOHPORT_KOHMAP_ANALYSIS_H

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "NeuralNets/KohonenQuality.h"
#include "NeuralNets/TKohonenNetwork.h"
#include "kohmap/DataReader.h"

namespace kohmap {

class Progress;

// The labels of one unit with their counts, in the order they first came.
using LabelCounts = std::vector<std::pair<std::string, long long>>;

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

// A unit's grid coordinates.
std::vector<int> UnitCoordinates(const kohport::TKohonenNetwork& map, int unit);

}  // namespace kohmap

#endif
