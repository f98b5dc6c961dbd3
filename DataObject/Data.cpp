/*
 * Implements the ring of rows declared in Data.h and the label lists its rows carry. All values
 * live in two flat vectors that the constructor sizes once. The checked accessors validate a row
 * with CheckRow/IsValidRow, then address it through InputSlot/OutputSlot, and every writer bumps
 * the change counter through CountChange. AppendRow moves MbrNdxFirst and MbrNdxLast around the
 * ring. MoveCursor walks the cursor over the rows holding data, and sequential reads copy the
 * cursor's row through CopyRow, which applies any column selections.
 */
#include "DataObject/Data.h"

#include <algorithm>
#include <cstddef>
#include <new>
#include <stdexcept>
#include <utility>

#include "common/Assert.h"
#include "common/TException.h"

namespace kohport {

namespace {

// Element count of `rows` rows of `columns` values, refused when it cannot be
// represented in one vector. Both counts are non-negative ints, so their
// product fits in 64 bits before the comparison.
std::size_t StorageSize(int rows, int columns) {
  // The caller has already refused negative counts, and the row count is at least 1. Example:
  // 100000 rows × 50000 columns gives 5e9 elements, which fits in 64 bits and is then compared
  // with max_size.
  const unsigned long long n =
      static_cast<unsigned long long>(rows) * static_cast<unsigned long long>(columns);
  if (n > std::vector<double>().max_size()) Refuse("Data Set Too Large", "Data::Data");
  return static_cast<std::size_t>(n);
}

// Every listed column is checked against [0, limit) before any caller writes, so a refused call
// changes nothing. A count of 0 with a null list passes.
void CheckColumns(int count, const int* columns, int limit, const char* columnMessage,
                  const char* location) {
  if (count < 0) Refuse("Invalid Column Count", location);
  KOH_ASSERT(count == 0 || columns != nullptr);
  for (int i = 0; i < count; ++i) {
    if (columns[i] < 0 || columns[i] >= limit) Refuse(columnMessage, location);
  }
}

// A null list gives nullopt, meaning no selection. A non-null list with count 0 gives an empty
// vector, an empty selection that delivers no values.
std::optional<std::vector<int>> CopySelection(int count, const int* columns) {
  if (columns == nullptr) return std::nullopt;
  return std::vector<int>(columns, columns + count);
}

}  // namespace

bool operator==(const TLabel& a, const TLabel& b) {
  return a.value == b.value && a.name == b.name;
}

TLabelList::TLabelList(const char* name, double value) {
  KOH_ASSERT(name != nullptr);
  labels.emplace_back(name, value);
}

// Only the labels are copied. The index stays null and is rebuilt by a later AddLabel once the
// list reaches the threshold.
TLabelList::TLabelList(const TLabelList& other) : labels(other.labels) {}
TLabelList::TLabelList(TLabelList&& other) noexcept = default;
TLabelList& TLabelList::operator=(TLabelList&& other) noexcept = default;
TLabelList::~TLabelList() = default;

// The index is dropped because its positions describe the old labels. It is rebuilt lazily, like a
// fresh copy's.
TLabelList& TLabelList::operator=(const TLabelList& other) {
  if (this != &other) {
    labels = other.labels;
    index.reset();
  }
  return *this;
}

// The index must go with the labels, or its positions would point past the end of the emptied
// vector.
void TLabelList::Clear() noexcept {
  labels.clear();
  index.reset();
}

void TLabelList::AddLabel(const char* name, double value) {
  KOH_ASSERT(name != nullptr);
  // Lists this short are searched: most rows carry one label or a few.
  constexpr std::size_t kSearched = 16;
  // The index is built on the first AddLabel that finds 16 labels already present. For example,
  // the 17th add first indexes the 16 existing names and then looks up the new one.
  if (!index && labels.size() >= kSearched) {
    auto made = std::make_unique<Index>();
    made->reserve(labels.size() * 2);
    for (std::size_t k = 0; k < labels.size(); ++k) made->emplace(labels[k].name, k);
    index = std::move(made);
  }
  if (!index) {
    for (TLabel& label : labels) {
      if (label.name == name) {
        label.value += value;
        return;
      }
    }
    labels.emplace_back(name, value);
    return;
  }
  // Inserts name → labels.size(), the position a new label will take. When the name is already
  // there, `added` is false and `at` gives the existing position.
  const auto [at, added] = index->try_emplace(name, labels.size());
  if (!added) {
    labels[at->second].value += value;
    return;
  }
  // If the append throws, the entry just added would point past the end. Erasing it leaves the
  // list and index as they were.
  try {
    labels.emplace_back(name, value);
  } catch (...) {
    index->erase(at);
    throw;
  }
}

// An out-of-range index is an assertion report, not a refusal.
const TLabel& TLabelList::GetLabel(int i) const {
  KOH_ASSERT(i >= 0 && i < GetCount());
  return labels[static_cast<std::size_t>(i)];
}

// The counts are stored before they are checked. StorageRows reads MbrNdxRows, so rows = 0 with
// inputs = 3 still allocates one slot of 3 zeros.
Data::Data(int rows, int inputs, int outputs, bool labels)
    : MbrNdxRows(rows), MbrNdxInputs(inputs), MbrNdxOutputs(outputs), MbrFlgLabels(labels) {
  if (rows < 0) Refuse("Invalid Number of Rows", "Data::Data");
  if (inputs < 0) Refuse("Invalid Number of Inputs", "Data::Data");
  if (outputs < 0) Refuse("Invalid Number of Outputs", "Data::Data");
  const int slots = StorageRows();
  const std::size_t inputValues = StorageSize(slots, inputs);
  const std::size_t outputValues = StorageSize(slots, outputs);
  try {
    // Allocation failures are turned into TException through Refuse, so callers see one error
    // type.
    MbrDyaRtpInputs.assign(inputValues, 0.0);
    MbrDyaRtpOutputs.assign(outputValues, 0.0);
    if (labels) MbrDyaLabels.resize(static_cast<std::size_t>(slots));
  } catch (const std::bad_alloc&) {
    Refuse("Not Enough Memory For Data Set", "Data::Data");
  } catch (const std::length_error&) {
    Refuse("Data Set Too Large", "Data::Data");
  }
}

// In an unwrapped ring (last ≥ first) the valid slots run from first to last. In a wrapped ring
// they split in two. Example: rows = 5, first = 3, last = 1 accepts slots 3, 4, 0, 1 and refuses
// slot 2. An empty set has first = last = 0, so slot 0 is valid.
bool Data::IsValidRow(int row) const noexcept {
  if (row < 0 || row >= MbrNdxRows) return false;
  if (MbrNdxLast >= MbrNdxFirst) return row >= MbrNdxFirst && row <= MbrNdxLast;
  return row >= MbrNdxFirst || row <= MbrNdxLast;
}

// The offset is computed in size_t. There is no bounds check, so callers must pass a slot below
// StorageRows().
double* Data::InputSlot(int slot) noexcept {
  return MbrDyaRtpInputs.data() + static_cast<std::size_t>(slot) * MbrNdxInputs;
}
double* Data::OutputSlot(int slot) noexcept {
  return MbrDyaRtpOutputs.data() + static_cast<std::size_t>(slot) * MbrNdxOutputs;
}
const double* Data::InputSlot(int slot) const noexcept {
  return MbrDyaRtpInputs.data() + static_cast<std::size_t>(slot) * MbrNdxInputs;
}
const double* Data::OutputSlot(int slot) const noexcept {
  return MbrDyaRtpOutputs.data() + static_cast<std::size_t>(slot) * MbrNdxOutputs;
}

void Data::CountChange() noexcept {
  // Unsigned arithmetic, so that the counter wraps instead of overflowing.
  MbrNdxChanges = static_cast<int>(static_cast<unsigned>(MbrNdxChanges) + 1u);
}

void Data::CheckRow(int row, const char* location) const {
  if (!IsValidRow(row)) Refuse("Invalid Data Row", location);
}

void Data::CheckLabels(const char* location) const {
  if (!MbrFlgLabels) Refuse("Data Set Has No Labels", location);
}

double Data::GetInputDatum(int row, int column) const {
  CheckRow(row, "Data::GetInputDatum");
  if (column < 0 || column >= MbrNdxInputs)
    Refuse("Invalid Input Data Column", "Data::GetInputDatum");
  return InputSlot(row)[column];
}

double Data::GetOutputDatum(int row, int column) const {
  CheckRow(row, "Data::GetOutputDatum");
  if (column < 0 || column >= MbrNdxOutputs)
    Refuse("Invalid Output Data Column", "Data::GetOutputDatum");
  return OutputSlot(row)[column];
}

void Data::SetInputDatum(int row, int column, double value) {
  CheckRow(row, "Data::SetInputDatum");
  if (column < 0 || column >= MbrNdxInputs)
    Refuse("Invalid Input Data Column", "Data::SetInputDatum");
  InputSlot(row)[column] = value;
  CountChange();
}

void Data::SetOutputDatum(int row, int column, double value) {
  CheckRow(row, "Data::SetOutputDatum");
  if (column < 0 || column >= MbrNdxOutputs)
    Refuse("Invalid Output Data Column", "Data::SetOutputDatum");
  OutputSlot(row)[column] = value;
  CountChange();
}

const TLabelList* Data::GetLabels(int row) const {
  CheckRow(row, "Data::GetLabels");
  return MbrFlgLabels ? &MbrDyaLabels[static_cast<std::size_t>(row)] : nullptr;
}

void Data::SetLabels(int row, const TLabelList* labels) {
  CheckRow(row, "Data::SetLabels");
  CheckLabels("Data::SetLabels");
  // Copy first: `labels` may be this row's own list.
  TLabelList copy = labels ? *labels : TLabelList();
  MbrDyaLabels[static_cast<std::size_t>(row)] = std::move(copy);
  CountChange();
}

void Data::ClearLabels(int row) {
  CheckRow(row, "Data::ClearLabels");
  CheckLabels("Data::ClearLabels");
  MbrDyaLabels[static_cast<std::size_t>(row)].Clear();
  CountChange();
}

void Data::AppendLabel(int row, double value, const char* name) {
  CheckRow(row, "Data::AppendLabel");
  CheckLabels("Data::AppendLabel");
  MbrDyaLabels[static_cast<std::size_t>(row)].AddLabel(name, value);
  CountChange();
}

// Unchecked. A null values array keeps the old values, while the label list is always replaced
// (with an empty one when null).
void Data::StoreRow(int slot, const double* inputs, const double* outputs,
                    const TLabelList* labels) {
  if (inputs && MbrNdxInputs > 0) std::copy_n(inputs, MbrNdxInputs, InputSlot(slot));
  if (outputs && MbrNdxOutputs > 0) std::copy_n(outputs, MbrNdxOutputs, OutputSlot(slot));
  if (MbrFlgLabels) {
    TLabelList copy = labels ? *labels : TLabelList();
    MbrDyaLabels[static_cast<std::size_t>(slot)] = std::move(copy);
  }
}

void Data::SetRow(int row, const double* inputs, const double* outputs, const TLabelList* labels) {
  CheckRow(row, "Data::SetRow");
  StoreRow(row, inputs, outputs, labels);
  CountChange();
}

void Data::AppendRow(const double* inputs, const double* outputs, const TLabelList* labels) {
  KOH_ASSERT(MbrNdxDataRows <= MbrNdxRows, "MbrNdxDataRows <= MbrNdxRows");
  // The label copy is the only step that can fail; take it before the ring moves.
  TLabelList copy = (MbrFlgLabels && labels) ? *labels : TLabelList();
  // The counter rises even when the append is then discarded by a data set of 0 rows.
  CountChange();
  if (MbrNdxRows == 0) return;  // no room for any row
  int slot;
  // The first row always goes to slot 0, where first and last already point.
  if (MbrNdxDataRows == 0) {
    slot = 0;
    MbrNdxDataRows = 1;
  } else if (MbrNdxDataRows < MbrNdxRows) {
    slot = MbrNdxDataRows;
    ++MbrNdxDataRows;
    MbrNdxLast = MbrNdxDataRows - 1;
  } else {
    // Full ring: both ends advance, and the new newest slot is the old oldest. Example: with rows
    // = 3, first = 0 and last = 2, the append sets first = 1 and last = 0, then overwrites slot 0.
    MbrNdxFirst = (MbrNdxFirst + 1) % MbrNdxRows;
    MbrNdxLast = (MbrNdxLast + 1) % MbrNdxRows;
    slot = MbrNdxLast;
  }
  // StoreRow gets null labels so that it cannot allocate. The noexcept move of the copy taken
  // earlier then puts the labels in place.
  StoreRow(slot, inputs, outputs, nullptr);
  if (MbrFlgLabels) MbrDyaLabels[static_cast<std::size_t>(slot)] = std::move(copy);
}

void Data::AppendRows(int count, const double* const* inputs, const double* const* outputs,
                      const TLabelList* labels) {
  // Rows are appended one at a time. More rows than the capacity overwrite the earlier ones, and a
  // bad_alloc part way through keeps the rows already appended. A negative count appends nothing.
  for (int i = 0; i < count; ++i) {
    AppendRow(inputs ? inputs[i] : nullptr, outputs ? outputs[i] : nullptr,
              labels ? &labels[i] : nullptr);
  }
}

void Data::GetInputRow(int row, double* values) const {
  CheckRow(row, "Data::GetInputRow");
  // With no input columns, `values` is never touched and may be null.
  if (MbrNdxInputs == 0) return;
  KOH_ASSERT(values != nullptr);
  std::copy_n(InputSlot(row), MbrNdxInputs, values);
}

void Data::GetOutputRow(int row, double* values) const {
  CheckRow(row, "Data::GetOutputRow");
  if (MbrNdxOutputs == 0) return;
  KOH_ASSERT(values != nullptr);
  std::copy_n(OutputSlot(row), MbrNdxOutputs, values);
}

void Data::GetInputRow(int row, double* values, int count, const int* columns) const {
  CheckRow(row, "Data::GetInputRow");
  CheckColumns(count, columns, MbrNdxInputs, "Invalid Input Data Column", "Data::GetInputRow");
  // Only reached after every column has passed, so a refusal writes nothing.
  if (count == 0) return;
  KOH_ASSERT(values != nullptr);
  const double* src = InputSlot(row);
  for (int i = 0; i < count; ++i) values[i] = src[columns[i]];
}

void Data::GetOutputRow(int row, double* values, int count, const int* columns) const {
  CheckRow(row, "Data::GetOutputRow");
  CheckColumns(count, columns, MbrNdxOutputs, "Invalid Output Data Column", "Data::GetOutputRow");
  if (count == 0) return;
  KOH_ASSERT(values != nullptr);
  const double* src = OutputSlot(row);
  for (int i = 0; i < count; ++i) values[i] = src[columns[i]];
}

int Data::GetBlock(double* const* inputs, double* const* outputs, int fromRow, int toRow) const {
  if (!IsValidRow(fromRow)) Refuse("Data Block Fault", "Data::GetBlock");
  // Example: rows = 5, first = 3, last = 1, fromRow = 3, toRow = 4. toRow is lowered to 1, the
  // loop does not run and 0 is returned. Each copied row is checked again by
  // GetInputRow/GetOutputRow.
  if (toRow > MbrNdxLast) toRow = MbrNdxLast;
  int count = 0;
  // fromRow is valid, and every slot from it up to MbrNdxLast holds data.
  for (int row = fromRow; row <= toRow; ++row, ++count) {
    if (inputs) GetInputRow(row, inputs[count]);
    if (outputs) GetOutputRow(row, outputs[count]);
  }
  return count;
}

std::unique_ptr<Data> Data::Clone() const {
  try {
    // The protected copy constructor copies every member. Each label list's copy starts without an
    // index.
    return std::unique_ptr<Data>(new Data(*this));
  } catch (const std::bad_alloc&) {
    Refuse("Not Enough Memory For Data Set", "Data::Clone");
  }
}

void Data::SetInputSelection(int count, const int* columns) {
  // A null list clears the input selection whatever the count, and the output selection is left
  // untouched.
  if (columns) {
    CheckColumns(count, columns, MbrNdxInputs, "Invalid Input Data Column",
                 "Data::SetInputSelection");
  }
  MbrDyaInputSel = CopySelection(count, columns);
}

void Data::SetSelection(int inputCount, const int* inputColumns, int outputCount,
                        const int* outputColumns) {
  if (inputColumns) {
    CheckColumns(inputCount, inputColumns, MbrNdxInputs, "Invalid Input Data Column",
                 "Data::SetSelection");
  }
  if (outputColumns) {
    CheckColumns(outputCount, outputColumns, MbrNdxOutputs, "Invalid Output Data Column",
                 "Data::SetSelection");
  }
  // Both lists are checked and both copies are made before either member changes. A failure in the
  // second copy therefore leaves both selections as they were.
  std::optional<std::vector<int>> in = CopySelection(inputCount, inputColumns);
  std::optional<std::vector<int>> out = CopySelection(outputCount, outputColumns);
  MbrDyaInputSel = std::move(in);
  MbrDyaOutputSel = std::move(out);
}

int Data::GetNumInputSel() const noexcept {
  return MbrDyaInputSel ? static_cast<int>(MbrDyaInputSel->size()) : 0;
}

int Data::GetNumOutputSel() const noexcept {
  return MbrDyaOutputSel ? static_cast<int>(MbrDyaOutputSel->size()) : 0;
}

int Data::GetNumRowInputs() const noexcept {
  return MbrDyaInputSel ? GetNumInputSel() : MbrNdxInputs;
}

int Data::GetNumRowOutputs() const noexcept {
  // The output selection counts only while an input selection exists, as in CopyRow.
  return (MbrDyaInputSel && MbrDyaOutputSel) ? GetNumOutputSel() : MbrNdxOutputs;
}

void Data::MoveCursor(int step) noexcept {
  // With no rows held, first is 0, so the cursor rests on slot 0. With one row held it rests on
  // that row.
  if (MbrNdxDataRows <= 1) {
    MbrNdxCursor = MbrNdxFirst;
    return;
  }
  // Work with the cursor's place in ring order (0 = oldest row), in 64 bits
  // so that no step can overflow.
  const long long rows = MbrNdxRows;
  const long long held = MbrNdxDataRows;
  // The distance from the oldest row. Example: rows = 5, first = 3, cursor = 1 gives (1 − 3 + 5) %
  // 5 = 3.
  long long place = (MbrNdxCursor - MbrNdxFirst + rows) % rows;
  // The second modulo keeps the place in [0, held) for negative steps. Example: held = 4, place =
  // 3, step = −5 gives (−2 + 4) % 4 = 2. A step of +1 from place 3 wraps to 0, the oldest row.
  place = ((place + step) % held + held) % held;
  // Example: first = 3, place = 0 gives slot 3.
  MbrNdxCursor = static_cast<int>((MbrNdxFirst + place) % rows);
}

void Data::CopyRow(int slot, double* inputs, double* outputs) const {
  const double* in = InputSlot(slot);
  const double* out = OutputSlot(slot);
  // Without an input selection, whole rows are copied and any output selection is ignored.
  if (!MbrDyaInputSel) {
    if (inputs && MbrNdxInputs > 0) std::copy_n(in, MbrNdxInputs, inputs);
    if (outputs && MbrNdxOutputs > 0) std::copy_n(out, MbrNdxOutputs, outputs);
    return;
  }
  if (inputs) {
    for (std::size_t i = 0; i < MbrDyaInputSel->size(); ++i) inputs[i] = in[(*MbrDyaInputSel)[i]];
  }
  if (!outputs) return;
  if (MbrDyaOutputSel) {
    for (std::size_t i = 0; i < MbrDyaOutputSel->size(); ++i)
      outputs[i] = out[(*MbrDyaOutputSel)[i]];
  } else if (MbrNdxOutputs > 0) {
    std::copy_n(out, MbrNdxOutputs, outputs);
  }
}

void Data::GetCurrentRow(double* inputs, double* outputs, const TLabelList** labels) const {
  // The cursor always names an existing slot, since storage holds at least one slot. A data set of
  // 0 rows thus reads its single row of zeros.
  CopyRow(MbrNdxCursor, inputs, outputs);
  if (labels) {
    *labels = MbrFlgLabels ? &MbrDyaLabels[static_cast<std::size_t>(MbrNdxCursor)] : nullptr;
  }
}

void Data::GetNextRow(double* inputs, double* outputs, const TLabelList** labels) {
  MoveCursor(+1);
  GetCurrentRow(inputs, outputs, labels);
}

void Data::GetPreviousRow(double* inputs, double* outputs) {
  MoveCursor(-1);
  GetCurrentRow(inputs, outputs, nullptr);
}

const double* Data::InputRowPtr(int row) const {
  // Only an assertion guards these. The pointer addresses the vector's storage, which the
  // constructor sized once.
  KOH_ASSERT(IsValidRow(row) && MbrNdxInputs > 0);
  return InputSlot(row);
}

const double* Data::OutputRowPtr(int row) const {
  KOH_ASSERT(IsValidRow(row) && MbrNdxOutputs > 0);
  return OutputSlot(row);
}

}  // namespace kohport
