// NumPy's .npy array file, as numpy.load opens it and MiniSom keeps its
// weights: an array of shape (sizes..., inputs) indexed [X, Y, ..., i], so
// that C order is our unit-index order with the inputs fastest.
#ifndef KOHPORT_MAPFILES_NPYFORMAT_H
#define KOHPORT_MAPFILES_NPYFORMAT_H

#include <string>
#include <string_view>

#include "MapFiles/MapArray.h"

namespace kohport {

// The bytes of a format version 1.0 file: little-endian float64 ('<f8'),
// C order, header padded so the data starts at a multiple of 64 bytes.
std::string WriteNpy(const MapArray& map);

// Reads an .npy file of format version 1.0, 2.0 or 3.0 holding a float64 or
// float32 array of either byte order, C order, with at least two dimensions
// (the last is the inputs), every size at least 1. Throws FormatError with a
// one-line message for anything else: a bad magic string or version, a
// header length that runs past the file, a header that is not the expected
// dictionary, object or other element types, Fortran order, a shape that
// does not fit a map, or data of another length than the shape needs. The
// shape is checked against the file's length before anything is allocated.
MapArray ReadNpy(std::string_view bytes);

}  // namespace kohport

#endif
