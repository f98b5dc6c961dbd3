// BatchSmoother: a batch epoch's per-winner sums spread over the grid by the
// neighbourhood, without a units x units loop where the neighbourhood allows.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <numeric>
#include <vector>

#include "NeuralNets/KohonenTraining.h"
#include "NeuralNets/MapBuilder.h"
#include "common/Assert.h"
#include "common/TargetClones.h"

namespace kohport {

namespace {

using std::size_t;

// The weight of the high limb of a split fixed-point sum (see Windows).
constexpr std::int64_t kLimb = std::int64_t{1} << 32;

// Tables a thread keeps between epochs, up to this many values each.
constexpr size_t kKeptValues = size_t{1} << 24;

// total += a - b, over n limbs.
KOHPORT_CLONED void AddSpan(std::int64_t* total, const std::int64_t* a, const std::int64_t* b,
                            size_t n) {
  for (size_t i = 0; i < n; ++i) total[i] += a[i] - b[i];
}

// total += (a - b) - (c - d), over n limbs.
KOHPORT_CLONED void AddArea(std::int64_t* total, const std::int64_t* a, const std::int64_t* b,
                            const std::int64_t* c, const std::int64_t* d, size_t n) {
  for (size_t i = 0; i < n; ++i) total[i] += (a[i] - b[i]) - (c[i] - d[i]);
}

// Window totals back as means: w[i] = (hi[i] 2^32 + lo[i]) from[i] / count.
// Callers keep every |hi| and |lo| below 2^53, so both convert exactly and
// their one rounded addition is the sum rounded once, as converting the
// 128-bit sum would give.
KOHPORT_CLONED void WindowMeans(double* w, const std::int64_t* hi, const std::int64_t* lo,
                                const double* from, double count, size_t n) {
  constexpr double kLimbWeight = 4294967296.0;  // 2^32
  for (size_t i = 0; i < n; ++i)
    w[i] =
        (static_cast<double>(hi[i]) * kLimbWeight + static_cast<double>(lo[i])) * from[i] / count;
}

// A fixed-point integer sum back as a double at `factor`.
inline double Unfixed(FixedSum s, double factor) {
  return static_cast<double>(s) * factor;
}

}  // namespace

// ---- Smoothing over the grid ----------------------------------------------

// The grid seen as rows x columns (a 1-D grid is one row) with a table of
// distances by class: on these grids the distance of two units depends only
// on the parity of the first one's row, the row difference and the column
// difference. Grids of more dimensions have no table.
struct BatchSmoother::Impl {
  explicit Impl(const GridGeometry& g) : grid(g) {
    const std::vector<int>& sizes = grid.Sizes();
    if (sizes.size() > 2) return;
    rows = sizes.size() == 2 ? sizes[0] : 1;
    cols = sizes.back();
    const long long entries = 2LL * (2LL * rows - 1) * (2LL * cols - 1);
    if (entries > (1LL << 25)) return;
    table.assign(static_cast<size_t>(entries), std::numeric_limits<double>::infinity());
    for (int p = 0; p < 2; ++p) {
      for (int dr = -(rows - 1); dr < rows; ++dr) {
        int a0 = std::max(0, -dr);
        if ((a0 & 1) != p) ++a0;
        if (a0 >= rows || a0 + dr >= rows) continue;
        for (int dc = -(cols - 1); dc < cols; ++dc) {
          const int a1 = std::max(0, -dc);
          table[Index(p, dr, dc)] = grid.Distance(a0 * cols + a1, (a0 + dr) * cols + a1 + dc);
        }
      }
    }
  }

  size_t Index(int p, int dr, int dc) const {
    return (static_cast<size_t>(p) * static_cast<size_t>(2 * rows - 1) +
            static_cast<size_t>(dr + rows - 1)) *
               static_cast<size_t>(2 * cols - 1) +
           static_cast<size_t>(dc + cols - 1);
  }

  double Distance(int u, int v) const {
    if (table.empty()) return grid.Distance(u, v);
    const int a0 = u / cols;
    const int b0 = v / cols;
    return table[Index(a0 & 1, b0 - a0, v % cols - u % cols)];
  }

  void Separable(double* const* weights, const BatchSums& s, const TrainingScale& scale,
                 double radius) const;
  void Windows(double* const* weights, const BatchSums& s, const TrainingScale& scale,
               double radius, long long rowsInAll) const;
  void Direct(double* const* weights, const BatchSums& s, const TrainingScale& scale,
              Neighbourhood neighbourhood, double radius) const;

  GridGeometry grid;
  int rows = 0;
  int cols = 0;
  std::vector<double> table;
};

namespace {

// The per-winner sums as doubles: n values per unit and its count last.
std::vector<double> WinnerMeans(const BatchSums& s, const TrainingScale& scale) {
  const size_t n = static_cast<size_t>(s.inputs);
  std::vector<double> from(n);
  for (size_t i = 0; i < n; ++i) from[i] = scale.FromFixed(static_cast<int>(i));
  std::vector<double> out(static_cast<size_t>(s.units) * (n + 1));
  for (size_t u = 0; u < static_cast<size_t>(s.units); ++u) {
    for (size_t i = 0; i < n; ++i) out[u * (n + 1) + i] = Unfixed(s.sums[u * n + i], from[i]);
    out[u * (n + 1) + n] = static_cast<double>(s.counts[u]);
  }
  return out;
}

// Sets every unit whose weight total (the last of its n + 1 values) is above
// 0 to its sums divided by that total.
void Divide(double* const* weights, const std::vector<double>& smoothed, int units, int n) {
  const size_t w = static_cast<size_t>(n) + 1;
  for (int u = 0; u < units; ++u) {
    const double* s = smoothed.data() + static_cast<size_t>(u) * w;
    if (!(s[n] > 0.0)) continue;
    for (int i = 0; i < n; ++i) weights[u][i] = s[i] / s[n];
  }
}

}  // namespace

void BatchSmoother::Impl::Separable(double* const* weights, const BatchSums& s,
                                    const TrainingScale& scale, double radius) const {
  const size_t n1 = static_cast<size_t>(s.inputs) + 1;
  std::vector<double> a = WinnerMeans(s, scale);
  std::vector<double> b(a.size());
  const std::vector<int>& sizes = grid.Sizes();
  size_t stride = n1;  // values between neighbours along the axis
  for (int k = static_cast<int>(sizes.size()) - 1; k >= 0; --k) {
    const int size = sizes[static_cast<size_t>(k)];
    std::vector<double> g(static_cast<size_t>(size));
    for (int d = 0; d < size; ++d) {
      const int gap = grid.GetTopology().toroidal ? std::min(d, size - d) : d;
      g[static_cast<size_t>(d)] = NeighbourhoodWeight(Neighbourhood::Gaussian, gap, radius);
    }
    const size_t line = stride * static_cast<size_t>(size);  // one run along axis k
    std::fill(b.begin(), b.end(), 0.0);
    for (size_t base = 0; base < a.size(); base += line) {
      for (int x = 0; x < size; ++x) {
        double* out = b.data() + base + static_cast<size_t>(x) * stride;
        for (int y = 0; y < size; ++y) {
          const double h = g[static_cast<size_t>(std::abs(x - y))];
          if (h == 0.0) continue;
          const double* in = a.data() + base + static_cast<size_t>(y) * stride;
          for (size_t inner = 0; inner < stride; ++inner) out[inner] += h * in[inner];
        }
      }
    }
    a.swap(b);
    stride = line;
  }
  Divide(weights, a, s.units, s.inputs);
}

// The bubble as exact window sums. Each fixed-point sum is split in two
// 64-bit limbs, s = hi 2^32 + lo with 0 <= lo < 2^32, which add without
// carries between them as long as no total of hi or lo leaves 64 bits: with
// |s| <= count 2^62, every total of hi is at most (all rows) 2^30 and every
// total of lo at most 2 units 2^32 (a torus counts its rows twice), so
// fewer than 2^32 rows in all keep them exact (Apply sends more to Direct;
// a grid has far fewer than 2^30 units). Limbs add as plain 64-bit
// integers, which the compiler does several at a time. With fewer than 2^22
// rows and 2^20 units, every total of hi and of lo is below 2^53 as well,
// and the means come from the limbs as doubles (WindowMeans) instead of
// from 128-bit sums.
void BatchSmoother::Impl::Windows(double* const* weights, const BatchSums& s,
                                  const TrainingScale& scale, double radius,
                                  long long rowsInAll) const {
  const bool torus = grid.GetTopology().toroidal;
  const int n = s.inputs;
  const size_t n1 = static_cast<size_t>(n) + 1;
  const size_t width = 2 * n1;  // hi of every input and the count, then lo
  // Prefix sums of every row, the row twice over on a torus so that a window
  // may run over the seam.
  const int length = torus ? 2 * cols : cols;
  // The tables are every epoch's, on the same grid: kept by the thread, so
  // that their memory is not mapped and cleared afresh each time. Only
  // their first column and first row start at zero; the rest is written
  // before it is read.
  thread_local std::vector<std::int64_t> prefix, area;
  const size_t tableSize = static_cast<size_t>(rows + 1) * static_cast<size_t>(length + 1) * width;
  prefix.resize(tableSize);
  area.resize(tableSize);
  const auto at = [&](int row, int c) {
    return prefix.data() +
           (static_cast<size_t>(row) * static_cast<size_t>(length + 1) + static_cast<size_t>(c)) *
               width;
  };
  std::vector<std::int64_t> limbs(width);
  for (int r = 0; r < rows; ++r) {
    std::fill_n(at(r, 0), width, 0);
    for (int c = 0; c < length; ++c) {
      const size_t u =
          static_cast<size_t>(r) * static_cast<size_t>(cols) + static_cast<size_t>(c % cols);
      for (size_t i = 0; i < static_cast<size_t>(n); ++i) {
        const FixedSum v = s.sums[u * static_cast<size_t>(n) + i];
        const std::int64_t hi = static_cast<std::int64_t>(v >> 32);
        limbs[i] = hi;
        limbs[n1 + i] = static_cast<std::int64_t>(v - static_cast<FixedSum>(hi) * kLimb);
      }
      limbs[static_cast<size_t>(n)] = 0;
      limbs[n1 + static_cast<size_t>(n)] = s.counts[u];
      const std::int64_t* before = at(r, c);
      std::int64_t* after = at(r, c + 1);
      for (size_t i = 0; i < width; ++i) after[i] = before[i] + limbs[i];
    }
  }
  // For each row parity and row difference, the runs of column offsets
  // inside the radius: offsets -(cols-1)..cols-1 on a plane, 0..cols-1
  // (taken round the row) on a torus.
  struct Run {
    int from, to;
  };
  std::vector<std::vector<Run>> runs(static_cast<size_t>(2 * (2 * rows - 1)));
  for (int p = 0; p < 2; ++p) {
    for (int dr = -(rows - 1); dr < rows; ++dr) {
      std::vector<Run>& list = runs[static_cast<size_t>(p * (2 * rows - 1) + dr + rows - 1)];
      const int low = torus ? 0 : -(cols - 1);
      for (int dc = low; dc < cols; ++dc) {
        if (!(table[Index(p, dr, dc)] <= radius)) continue;
        if (!list.empty() && list.back().to == dc - 1)
          list.back().to = dc;
        else
          list.push_back({dc, dc});
      }
    }
  }
  // The prefix sums summed down the rows as well: area(row, c) holds the
  // rows before `row`, so that the same span of several neighbouring rows
  // (a wide radius clipped by the grid's edges, or the middle of a round
  // window) costs four lookups.
  std::fill_n(area.data(), static_cast<size_t>(length + 1) * width, 0);
  const auto areaAt = [&](int row, int c) {
    return area.data() +
           (static_cast<size_t>(row) * static_cast<size_t>(length + 1) + static_cast<size_t>(c)) *
               width;
  };
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c <= length; ++c) {
      const std::int64_t* above = areaAt(r, c);
      const std::int64_t* row = at(r, c);
      std::int64_t* to = areaAt(r + 1, c);
      for (size_t i = 0; i < width; ++i) to[i] = above[i] + row[i];
    }
  }
  std::vector<std::int64_t> total(width);
  const std::vector<double> from = [&] {
    std::vector<double> f(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) f[static_cast<size_t>(i)] = scale.FromFixed(i);
    return f;
  }();
  // The columns [first, last] of rows [top, bottom] into total.
  const auto add = [&](int top, int bottom, const Run& span) {
    if (top == bottom) {
      AddSpan(total.data(), at(top, span.to + 1), at(top, span.from), width);
      return;
    }
    AddArea(total.data(), areaAt(bottom + 1, span.to + 1), areaAt(top, span.to + 1),
            areaAt(bottom + 1, span.from), areaAt(top, span.from), width);
  };
  const bool limbMeans = rowsInAll < (1LL << 22) && s.units < (1 << 20);
  std::vector<Run> group;  // the spans of rows [top, b0)
  std::vector<Run> here;
  for (int a0 = 0; a0 < rows; ++a0) {
    for (int a1 = 0; a1 < cols; ++a1) {
      std::fill(total.begin(), total.end(), 0);
      group.clear();
      int top = 0;
      for (int b0 = 0; b0 < rows; ++b0) {
        here.clear();
        for (const Run& run :
             runs[static_cast<size_t>((a0 & 1) * (2 * rows - 1) + b0 - a0 + rows - 1)]) {
          int first = a1 + run.from;
          int last = a1 + run.to;
          if (!torus) {
            first = std::max(first, 0);
            last = std::min(last, cols - 1);
            if (first > last) continue;
          }
          here.push_back({first, last});
        }
        const bool same =
            here.size() == group.size() &&
            std::equal(here.begin(), here.end(), group.begin(),
                       [](const Run& x, const Run& y) { return x.from == y.from && x.to == y.to; });
        if (same && b0 > 0) continue;
        for (const Run& span : group) add(top, b0 - 1, span);
        group.swap(here);
        top = b0;
      }
      for (const Run& span : group) add(top, rows - 1, span);
      const std::int64_t count = total[n1 + static_cast<size_t>(n)];
      if (count <= 0) continue;
      double* w = weights[a0 * cols + a1];
      if (limbMeans) {
        WindowMeans(w, total.data(), total.data() + n1, from.data(), static_cast<double>(count),
                    static_cast<size_t>(n));
        continue;
      }
      for (size_t i = 0; i < static_cast<size_t>(n); ++i) {
        const FixedSum sum = static_cast<FixedSum>(total[i]) * kLimb + total[n1 + i];
        w[i] = Unfixed(sum, from[i]) / static_cast<double>(count);
      }
    }
  }
  if (tableSize > kKeptValues) {
    std::vector<std::int64_t>().swap(prefix);
    std::vector<std::int64_t>().swap(area);
  }
}

void BatchSmoother::Impl::Direct(double* const* weights, const BatchSums& s,
                                 const TrainingScale& scale, Neighbourhood neighbourhood,
                                 double radius) const {
  const int units = s.units;
  const size_t n1 = static_cast<size_t>(s.inputs) + 1;
  const std::vector<double> a = WinnerMeans(s, scale);
  std::vector<int> winners;
  for (int w = 0; w < units; ++w)
    if (s.counts[static_cast<size_t>(w)] > 0) winners.push_back(w);
  std::vector<double> out(a.size(), 0.0);
  for (int u = 0; u < units; ++u) {
    double* sum = out.data() + static_cast<size_t>(u) * n1;
    for (int w : winners) {
      const double h = NeighbourhoodWeight(neighbourhood, Distance(w, u), radius);
      if (h == 0.0) continue;
      const double* x = a.data() + static_cast<size_t>(w) * n1;
      for (size_t i = 0; i < n1; ++i) sum[i] += h * x[i];
    }
  }
  Divide(weights, out, units, s.inputs);
}

BatchSmoother::BatchSmoother(const GridGeometry& grid) : impl(std::make_unique<Impl>(grid)) {}

BatchSmoother::~BatchSmoother() = default;

double BatchSmoother::Distance(int u, int v) const {
  return impl->Distance(u, v);
}

void BatchSmoother::Apply(TKohonenNetwork& map, const BatchSums& sums, const TrainingScale& scale,
                          Neighbourhood neighbourhood, double radius) const {
  KOH_ASSERT(sums.units == impl->grid.Units() && sums.units == map.layers[2]->numNeurons);
  if (sums.units == 0 || sums.inputs == 0) return;
  double* const* weights = MapWeightRows(map);
  const bool rectangular = impl->grid.GetTopology().shape == GridShape::Rectangular;
  const long long rowsInAll = std::accumulate(sums.counts.begin(), sums.counts.end(), 0LL);
  if (neighbourhood == Neighbourhood::Gaussian && rectangular)
    impl->Separable(weights, sums, scale, radius);
  else if (neighbourhood == Neighbourhood::Bubble && !impl->table.empty() &&
           rowsInAll < (1LL << 32))
    impl->Windows(weights, sums, scale, radius, rowsInAll);
  else
    impl->Direct(weights, sums, scale, neighbourhood, radius);
}

}  // namespace kohport
