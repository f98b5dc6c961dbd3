// The network writer: lays a network out as a network description file in
// the canonical layout, line by line through the writing primitives. Only
// the matrix sections, which hold nearly all of a large file, are formatted
// here directly: cell by cell into a large buffer handed to the stream in
// big pieces, since they decide the cost of a conversion.
#include "FileHandler/NetworkWriter.h"

#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "FileHandler/OutputFile.h"
#include "NeuralNets/TKohonenNetwork.h"
#include "common/Assert.h"
#include "common/Numbers.h"
#include "common/StrCase.h"

namespace kohport {

namespace {

// Digits after the point of every number written in a tag.
constexpr int kPrecision = 15;
// A block with fewer existing arcs than this share of its possible arcs is
// written as a weight list, otherwise as a matrix.
constexpr double kListDensity = 0.35;

// Text of the matrix sections, gathered in a large buffer and handed to the
// stream in big pieces. The one place that knows a matrix line's layout: the
// label line, the cells (a weight as "%.*g" at the block's digits, 15 in the
// canonical layout, right-aligned in a field 5 wider than the digits, then " " in a block without
// trainable flags, or " T ", " F " in one with them; "-" in the cell's place and " - " for a
// missing arc), and the row's end. Numbers are spelled by common/Numbers, as the writing primitives
// spell them.
class MatrixText {
 public:
  // At most the widest cell + 3 characters per label or cell, a few more per
  // line.
  static constexpr std::size_t kMaxCell = FileTools::kMaxMatrixDigits + 5 + 3;

  // The buffer holds `capacity` characters, at most kChunk: a small
  // section gets no more room than it needs. `flagged`: the block has
  // trainable flags; `digits`: significant digits of a cell.
  MatrixText(std::ostream& out, std::size_t capacity, bool flagged, int digits)
      : out(out),
        text(capacity < kChunk ? capacity : kChunk),
        flagged(flagged),
        digits(digits),
        cellWidth(static_cast<std::size_t>(digits) + 5) {}
  MatrixText(const MatrixText&) = delete;
  MatrixText& operator=(const MatrixText&) = delete;

  // "/* To->", the to-neuron numbers, "  From */" and a line end. Each
  // number stands above the last character of its cell's weight, or above
  // the cell's flag in a block with trainable flags.
  void Labels(int nTo) {
    Text("/* To->");
    for (int c = 0; c < nTo; ++c) {
      const int width =
          c == 0 ? (flagged ? digits : digits - 2) : (flagged ? digits + 8 : digits + 6);
      Integer(c, static_cast<std::size_t>(width));
    }
    Text("  From */\n");
  }

  // The cell of an existing arc; `trainable` counts only in a flagged block.
  void Cell(double weight, bool trainable) {
    char cell[kNumberBufferSize];
    Field(cell, FormatGeneral(cell, weight, digits), cellWidth);
    Text(!flagged ? " " : (trainable ? " T " : " F "));
  }

  // The cell of a missing arc (a flagged block only).
  void MissingCell() {
    Field("-", 1, cellWidth);
    Text(" - ");
  }

  // The end of the row of from-neuron r.
  void RowEnd(int r) {
    Text(" /* ");
    Integer(r, 0);
    Text(" */\n");
  }

  // Hands over what is gathered; false once the stream has failed.
  bool Flush() {
    out.write(text.data(), static_cast<std::streamsize>(used));
    used = 0;
    return out.good();
  }

  // Flushes when the buffer is nearly full; false once the stream has failed.
  bool FlushIfFull() { return used < kChunk - kChunk / 4 || Flush(); }

 private:
  static constexpr std::size_t kChunk = std::size_t{1} << 20;

  // Right-aligns `s` in a field of `width` characters; longer texts are
  // written whole.
  void Field(const char* s, std::size_t n, std::size_t width) {
    char* p = Room(n > width ? n : width);
    if (n < width) {
      std::memset(p, ' ', width - n);
      p += width - n;
    }
    std::memcpy(p, s, n);
    used = static_cast<std::size_t>(p + n - text.data());
  }

  void Integer(long v, std::size_t width) {
    char digits[kNumberBufferSize];
    Field(digits, FormatInteger(digits, v), width);
  }

  void Text(const char* s) { Field(s, std::strlen(s), 0); }

  char* Room(std::size_t n) {
    if (text.size() - used < n) {
      Flush();
      if (text.size() < n) text.resize(n);
    }
    return text.data() + used;
  }

  std::ostream& out;
  std::vector<char> text;
  std::size_t used = 0;
  const bool flagged;
  const int digits;
  const std::size_t cellWidth;
};

// "[All name=value ]" and a line end: a value every neuron of a layer shares.
void AllLine(std::ostream& out, std::string_view name, std::string_view value) {
  FileTools::WriteOpenBracket(out, true);
  FileTools::WriteKeyword(out, "All", false);
  FileTools::WriteStringTag(out, name, value, false);
  FileTools::WriteCloseBracket(out, true, true);
}

void WriteLayer(std::ostream& out, TBasicNetwork& net, int i) {
  TBasicLayer& layer = *net.layers[i];
  const int n = layer.numNeurons;
  FileTools::WriteIntegerTag(out, "Layer", i, true);
  FileTools::WriteStringTag(out, "LayerType", layer.GetLayerType(), true);
  FileTools::WriteIntegerTag(out, "NumberOfNeurons", n, true);

  const TActFunction shared = layer.GetActFunction();
  if (shared != nullptr)
    AllLine(out, "ActivationFunction", net.fnRegistry->GetFunctionName(shared));
  if (n == 0) return;

  // A parameter is common when every neuron has the value and the name of
  // neuron 0; common parameters are written once for the whole layer.
  TBasicNeuron* first = layer.GetNeuron(0);
  const int numParams = first->GetNumParameters();
  std::vector<const char*> names(static_cast<std::size_t>(numParams));
  std::vector<double> base(static_cast<std::size_t>(numParams));
  std::vector<double> values(static_cast<std::size_t>(numParams));
  std::vector<bool> common(static_cast<std::size_t>(numParams), true);
  for (int j = 0; j < numParams; ++j) names[j] = first->GetParameterName(j);
  first->GetParameters(base.data());
  for (int k = 1; k < n; ++k) {
    TBasicNeuron* neuron = layer.GetNeuron(k);
    neuron->GetParameters(values.data());
    for (int j = 0; j < numParams; ++j) {
      if (common[j] &&
          (values[j] != base[j] || strcasecmp(neuron->GetParameterName(j), names[j]) != 0)) {
        common[j] = false;
      }
    }
  }
  bool allCommon = true;
  for (int j = 0; j < numParams; ++j) {
    if (!common[j]) {
      allCommon = false;
      continue;
    }
    char text[kNumberBufferSize];
    AllLine(out, names[j], std::string_view(text, FormatFixed(text, base[j], kPrecision)));
  }
  if (shared != nullptr && allCommon) return;

  FileTools::WriteKeyword(out, "Neurons", true);
  for (int k = 0; k < n; ++k) {
    TBasicNeuron* neuron = layer.GetNeuron(k);
    FileTools::WriteOpenBracket(out, true);
    FileTools::WriteIntegerTag(out, "Neuron", k, false);
    if (shared == nullptr) {
      FileTools::WriteStringTag(out, "ActivationFunction",
                                net.fnRegistry->GetFunctionName(neuron->GetActFunction()), false);
    }
    if (!allCommon) {
      neuron->GetParameters(values.data());
      for (int j = 0; j < numParams; ++j) {
        if (!common[j])
          FileTools::WriteNumberTag(out, neuron->GetParameterName(j), values[j], kPrecision, false);
      }
    }
    FileTools::WriteCloseBracket(out, true, true);
  }
  FileTools::WriteEndTag(out, "Neurons");
}

// The matrix section: one row per from-neuron, one cell per to-neuron, the
// to-neuron labels in a comment above the cells.
void WriteMatrix(std::ostream& out, TBasicConnections& block, int nFrom, int nTo, bool freezable,
                 int digits) {
  FileTools::WriteOpenBracket(out, true);
  FileTools::WriteKeyword(out, "Matrix", false);
  FileTools::WriteKeyword(out, "Weights", false);
  if (freezable) FileTools::WriteKeyword(out, "TrainableInfo", false);
  FileTools::WriteCloseBracket(out, true, true);

  const std::size_t lines = static_cast<std::size_t>(nFrom) + 1;
  MatrixText text(out, lines * (static_cast<std::size_t>(nTo) * MatrixText::kMaxCell + 32),
                  freezable, digits);
  text.Labels(nTo);

  // Weights are stored one row per to-neuron, so a matrix row (one
  // from-neuron) reads one entry of every storage row.
  double* const* rows = block.GetWeightRows();
  for (int r = 0; r < nFrom && text.FlushIfFull(); ++r) {
    for (int c = 0; c < nTo; ++c) {
      if (freezable && !block.IsValid(r, c)) {
        text.MissingCell();
      } else {
        text.Cell(rows != nullptr ? rows[c][r] : *block.GetWeightPtr(r, c),
                  freezable && block.IsTrainable(r, c));
      }
    }
    text.RowEnd(r);
  }
  text.Flush();
  FileTools::WriteEndTag(out, "Matrix");
}

void WriteConnections(std::ostream& out, TBasicConnections& block, int from, int to, int digits) {
  const int nFrom = block.FromCount();
  const int nTo = block.ToCount();
  const char* type = block.GetConnectionsNType();
  FileTools::WriteKeyword(out, "ConnectionLayer", true);
  FileTools::WriteIntegerTag(out, "LayerFrom", from, true);
  FileTools::WriteIntegerTag(out, "LayerTo", to, true);
  FileTools::WriteStringTag(out, "ConnectionType", type, true);

  const bool pruneable = strcasecmp(type, "FullyConnected") != 0;
  const bool freezable = pruneable;
  FileTools::WriteOpenBracket(out, true);
  FileTools::WriteKeyword(out, "Attributes", false);
  FileTools::WriteKeyword(out, pruneable ? "Pruneable" : "UnPrunable", false);
  FileTools::WriteKeyword(out, freezable ? "Freezable" : "UnFreezable", false);
  FileTools::WriteCloseBracket(out, true, true);

  TIterateObjCount counter;
  block.Iterate(&counter, FMaskExists);
  if (kListDensity * (static_cast<double>(nFrom) * static_cast<double>(nTo)) >
      static_cast<double>(counter.count)) {
    FileTools::WriteKeyword(out, "WeightList", true);
    TIterateObjSaveWeights saver(out, freezable, kPrecision);
    block.Iterate(&saver, FMaskExists);
    FileTools::WriteEndTag(out, "WeightList");
  } else {
    WriteMatrix(out, block, nFrom, nTo, freezable, digits);
  }
  FileTools::WriteEndTag(out, "ConnectionLayer");
}

// A network is written only whole: every layer made and inLayer / outLayer
// naming layers, since the header and the layers are read from them.
void RequireComplete(const TBasicNetwork& net, std::ostream* out) {
  if (net.IsComplete()) return;
  throw FileTools::Error{
      "Cannot write a network whose layers are not all made or whose "
      "InputLayer " +
          std::to_string(net.inLayer) + " or OutputLayer " + std::to_string(net.outLayer) +
          " is not one of its " + std::to_string(net.numLayers) + " layers",
      nullptr, out};
}

void WriteNetworkBody(std::ostream& out, TBasicNetwork& net, int digits) {
  RequireComplete(net, &out);
  out.precision(kPrecision);
  FileTools::WriteFormatVersion(out);
  FileTools::WriteKeyword(out, "NeuralNetwork", true);
  FileTools::WriteStringTag(out, "NetworkType", net.GetNetworkType(), true);
  FileTools::WriteNewLine(out);

  FileTools::WriteKeyword(out, "NetworkInformation", true);
  FileTools::WriteIntegerTag(out, "NumberOfLayers", net.numLayers, true);
  FileTools::WriteIntegerTag(out, "InputLayer", net.inLayer, true);
  FileTools::WriteIntegerTag(out, "OutputLayer", net.outLayer, true);
  FileTools::WriteIntegerTag(out, "NumberOfInputs", net.layers[net.inLayer]->numNeurons, true);
  FileTools::WriteIntegerTag(out, "NumberOfOutputs", net.layers[net.outLayer]->numNeurons, true);
  for (int i = 0; i < net.numLayers; ++i) {
    TBasicLayer& layer = *net.layers[i];
    if (layer.GetActFunction() != ActBias || layer.numNeurons == 0) continue;
    if (layer.numNeurons > 1) throw FileTools::Error{"Illegal number of bias nodes", nullptr, &out};
    FileTools::WriteIntegerTag(out, "BiasLayer", i, true);
  }
  FileTools::WriteEndTag(out, "NetworkInformation");

  if (strcasecmp(net.GetNetworkType(), "KOHONEN") == 0) {
    auto* map = dynamic_cast<TKohonenNetwork*>(&net);
    KOH_ASSERT(map != nullptr, "a network of type Kohonen is a TKohonenNetwork");
    const int d = map->GetNumDimensions();
    std::vector<int> sizes(static_cast<std::size_t>(d));
    map->GetDimensions(sizes.data());
    FileTools::WriteNewLine(out);
    FileTools::WriteIntegerTag(out, "Dimensions", d, true);
    for (int k = 0; k < d; ++k) {
      FileTools::WriteOpenBracket(out, true);
      FileTools::WriteIntegerTag(out, "Dimension", k, false);
      FileTools::WriteIntegerTag(out, "Size", sizes[k], false);
      FileTools::WriteCloseBracket(out, true, true);
    }
    FileTools::WriteEndTag(out, "Dimensions");
    // Only a grid other than the rectangular planar one says so, so that
    // every map file of such a grid stays as it always was.
    const Topology topology = map->GetTopology();
    if (topology != Topology{}) {
      FileTools::WriteOpenBracket(out, true);
      FileTools::WriteStringTag(out, "Topology", GridShapeName(topology.shape), false);
      FileTools::WriteStringTag(out, "Toroidal", topology.toroidal ? "yes" : "no", false);
      FileTools::WriteCloseBracket(out, true, true);
    }
  }

  for (int i = 0; i < net.numLayers; ++i) {
    FileTools::WriteNewLine(out);
    WriteLayer(out, net, i);
    FileTools::WriteEndTag(out, "Layer");
  }

  for (int a = 0; a < net.numLayers; ++a) {
    for (int b = 0; b < net.numLayers; ++b) {
      TBasicConnections& block = *net.priv_conns_index[b][a];
      if (!block.IsConnected()) continue;
      FileTools::WriteNewLine(out);
      WriteConnections(out, block, a, b, digits);
    }
  }

  FileTools::WriteNewLine(out);
  FileTools::WriteEndTag(out, "NeuralNetwork");
}

}  // namespace

void TIterateObjSaveWeights::Process() {
  FileTools::WriteOpenBracket(out, true);
  FileTools::WriteIntegerTag(out, "From", fromNeuron, false);
  FileTools::WriteIntegerTag(out, "To", toNeuron, false);
  FileTools::WriteNumberTag(out, "Weight", *weight, precision, false);
  if (saveTrainable) FileTools::WriteKeyword(out, trainable ? "Trainable" : "UnTrainable", false);
  FileTools::WriteCloseBracket(out, true, true);
}

void FileTools::SetMatrixDigits(int digits) {
  KOH_ASSERT(digits >= kCanonicalMatrixDigits && digits <= kMaxMatrixDigits,
             "digits >= 15 && digits <= 17");
  matrixDigits = digits;
}

void FileTools::WriteNetwork(std::ostream& out, TBasicNetwork* net,
                             std::unique_ptr<TKQstructure> reply) {
  reply.reset();
  KOH_ASSERT(net != nullptr, "net != NULL");
  try {
    WriteNetworkBody(out, *net, matrixDigits);
  } catch (const std::bad_alloc&) {
    throw Error{"Out of memory writing the network description", nullptr, &out};
  }
}

void FileTools::SaveNetwork(const char* fileName, TBasicNetwork* net,
                            std::unique_ptr<TKQstructure> reply) {
  reply.reset();
  KOH_ASSERT(fileName != nullptr, "fileName != NULL");
  KOH_ASSERT(net != nullptr, "net != NULL");
  RequireComplete(*net, nullptr);  // before the destination is touched
  try {
    SafeOutputFile file(fileName);
    WriteNetwork(file.Stream(), net);
    file.Commit();
  } catch (Error& e) {
    e.output = nullptr;  // the sink's stream is gone
    throw;
  } catch (const std::bad_alloc&) {
    throw Error{"Out of memory writing file " + PrintablePath(fileName), nullptr, nullptr};
  } catch (const std::exception& e) {
    throw Error{"Error writing file " + PrintablePath(fileName) + ": " + e.what(), nullptr,
                nullptr};
  }
}

}  // namespace kohport
