// ReaderLimits: the sizes a network description file may declare before the
// network reader (FileTools::LoadNetwork / ReadNetwork) refuses it.
//
// A file of a few lines can declare a network of any size, and a huge
// zero-filled allocation is not refused by the system but killed later, so
// the reader compares every declared count with these limits before it
// allocates anything for it. Whatever the limits say, every count must also
// fit the library's signed 32-bit counts (layers x layers blocks, the
// neurons of the network, |from| x |to| arcs of a block, the arcs of the
// network). Tools and fuzzers pass lower limits.
//
// Memory that the file's own bytes do not back is capped as well: a file of
// a few hundred bytes may declare millions of neurons, or blocks of millions
// of arcs and no weights for them. The connection blocks of every layer
// pair, every declared neuron, and every block whose Matrix cells the rest
// of the input cannot hold are counted against maxUnbackedBytes; the
// storage of a block whose cells follow in the file is backed by them. With
// the defaults, reading takes at most about 64 bytes of memory per byte of
// the file plus 64 MiB, and time linear in the file. A caller that reads
// large networks from a pipe (whose length is unknown, so that nothing in it
// counts as backed) or with many neurons raises maxUnbackedBytes.
#ifndef KOHPORT_FILEHANDLER_READERLIMITS_H
#define KOHPORT_FILEHANDLER_READERLIMITS_H

#include <cstdint>

namespace kohport {

struct ReaderLimits {
  // NumberOfLayers; the network holds layers x layers connection blocks.
  std::int64_t maxLayers = 1024;
  // NumberOfNeurons of one layer.
  std::int64_t maxLayerNeurons = std::int64_t{1} << 24;
  // Neurons of all layers together.
  std::int64_t maxNeurons = std::int64_t{1} << 26;
  // Arcs of all connection blocks together, |from| x |to| for each block
  // (a pruneable block stores its absent arcs too).
  std::int64_t maxArcs = std::int64_t{1} << 28;
  // The number of map dimensions of a Kohonen network.
  std::int64_t maxDimensions = 1024;
  // Bytes of memory not backed by the file's bytes (about 56 per layer
  // pair, 48 per neuron, 8 per arc of a fully connected block and 9 of a
  // pruneable one): 64 MiB, room for about a million neurons.
  std::int64_t maxUnbackedBytes = std::int64_t{64} << 20;
  // Bytes that FileTools::LoadNetwork reads from a file that is not a
  // regular file (a pipe, a device such as /dev/zero) before it refuses it
  // with "Input longer than <n> bytes": 1 GiB.
  std::int64_t maxStreamBytes = std::int64_t{1} << 30;
};

}  // namespace kohport

#endif
