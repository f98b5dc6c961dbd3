/*
 * Trains a self-organising map on a table of double rows, and supplies the option parsing,
 * schedules and neighbourhood weights that training uses. TrainMap checks the options and finds
 * each column's largest magnitude. It then builds start weights by copying a map, picking random
 * rows, or laying the units on the plane of the two leading principal components. After that it
 * runs epochs of batch or online updates and may measure quality after each one. Block sums are
 * integers at per-column power-of-two scales, so merging slot accumulators gives the same totals
 * however blocks are split among slots. The scale must be complete before any fixed-point sum, and
 * the PCA means before the PCA products.
 */
#include "NeuralNets/KohonenTraining.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <unordered_map>
#include <utility>

#include "NeuralNets/KohonenQuality.h"
#include "NeuralNets/MapBuilder.h"
#include "common/Assert.h"
#include "common/TException.h"
#include "common/TargetClones.h"

namespace kohport {

namespace {

using std::size_t;

// Every refusal in this file becomes a TException with kBadParameter and the location "Train".
// Being [[noreturn]], it lets the Parse functions end after it without a return.
[[noreturn]] void Refuse(const std::string& message) {
  throw TException(message.c_str(), kBadParameter, "Train", nullptr);
}

// The largest magnitude a fixed-point value may have: sums of up to 2^64
// rows stay inside 128 bits.
constexpr int kFixedBits = 62;

// The exponent e of the power of two just above `maxAbs` (maxAbs < 2^e),
// kept where 2^(kFixedBits - e) and its inverse are normal doubles.
int ScaleExponent(double maxAbs) {
  // A column whose largest magnitude is zero (or NaN) gets exponent 0, so its scale is 2^62.
  if (!(maxAbs > 0.0)) return 0;
  int e = 0;
  // Example: maxAbs 3 is 0.75 · 2^2, so e is 2 and 3 < 4. An exact power such as 4 is 0.5 · 2^3,
  // so e is 3 and the bound stays strict.
  std::frexp(maxAbs, &e);  // maxAbs = m 2^e, 0.5 <= m < 1
  // With e at least -900, 2^(62 + 900) stays finite and 2^-(62 + 900) stays a normal double, above
  // 2^-1022.
  return std::max(e, -900);
}

// The next number of a SplitMix64 sequence: a small, fast generator whose
// output is fixed by its definition, so every platform draws the same.
std::uint64_t NextRandom(std::uint64_t& state) {
  // The state is advanced through the reference before mixing, so each call moves the caller's
  // state on by one step.
  std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

// A number in [0, bound) from the top bits of a 128-bit product.
std::uint64_t Below(std::uint64_t& state, std::uint64_t bound) {
  // unsigned __int128 is a GCC and Clang extension; __extension__ keeps pedantic builds from
  // warning about it.
  __extension__ typedef unsigned __int128 Wide;
  // The result is floor(random · bound / 2^64), which is below bound for any 64-bit random value.
  // For example, bound 10 and random 2^63 give 5. A bound of 0 gives 0.
  return static_cast<std::uint64_t>((static_cast<Wide>(NextRandom(state)) * bound) >> 64);
}

// A value as a fixed-point integer at `factor` (a power of two); callers
// keep |x * factor| below 2^63.
inline std::int64_t Fixed(double x, double factor) {
  return static_cast<std::int64_t>(x * factor);
}

// The exponent for centred values of column i (|x - mean| < 2^e), kept
// where the scale of a product of two stays a normal double.
int CentredExponent(const TrainingScale& scale, size_t i) {
  // The +1 is needed because a centred value can reach nearly twice maxAbs, since x and the mean
  // both lie within it. The floor of -480 keeps ei + ej at least -960, so 2^(62 - ei - ej) is at
  // most 2^1022.
  return std::max(ScaleExponent(scale.maxAbs[i]) + 1, -480);
}

// hi[j] and lo[j] gain the limbs of Fixed(a * c[j], factor[j]) (see
// AddPcaProducts), for j in [0, n).
KOHPORT_CLONED void AddProductLimbs(std::int64_t* hi, std::int64_t* lo, const double* c, double a,
                                    const double* factor, size_t n) {
  for (size_t j = 0; j < n; ++j) {
    const std::int64_t v = Fixed(a * c[j], factor[j]);
    // hi is v shifted right arithmetically (as GCC and Clang do, and C++20 requires) and lo is its
    // low 32 bits, so hi · 2^32 + lo equals v exactly. For v = -1, hi is -1 and lo is 2^32 - 1.
    hi[j] += v >> 32;
    lo[j] += v & 0xFFFFFFFF;
  }
}

// A fixed-point integer sum back as a double at `factor`.
inline double Unfixed(FixedSum s, double factor) {
  // The sum is rounded once to a double; multiplying by the power-of-two factor then only moves
  // the exponent.
  return static_cast<double>(s) * factor;
}

}  // namespace

// ---- Names ----------------------------------------------------------------

const char* TrainingModeName(TrainingMode mode) noexcept {
  // Any mode other than Online is named "batch".
  return mode == TrainingMode::Online ? "online" : "batch";
}

const char* NeighbourhoodName(Neighbourhood neighbourhood) noexcept {
  switch (neighbourhood) {
    case Neighbourhood::Bubble:
      return "bubble";
    case Neighbourhood::CutGaussian:
      return "cutgaussian";
    // Gaussian falls through to the return after the switch. That return also names any value
    // outside the three cases and gives the compiler a return on every path.
    case Neighbourhood::Gaussian:
      break;
  }
  return "gaussian";
}

const char* ScheduleName(Schedule schedule) noexcept {
  // Any schedule other than Exponential is named "linear".
  return schedule == Schedule::Exponential ? "exponential" : "linear";
}

TrainingMode ParseTrainingMode(const std::string& word) {
  // Only exact lower-case words are accepted. They match the names the *Name functions return, so
  // a name read back parses to the same value.
  if (word == "batch") return TrainingMode::Batch;
  if (word == "online") return TrainingMode::Online;
  Refuse("Unknown training mode '" + word + "' (batch or online)");
}

Neighbourhood ParseNeighbourhood(const std::string& word) {
  if (word == "gaussian") return Neighbourhood::Gaussian;
  if (word == "bubble") return Neighbourhood::Bubble;
  if (word == "cutgaussian") return Neighbourhood::CutGaussian;
  Refuse("Unknown neighbourhood '" + word + "' (gaussian, bubble or cutgaussian)");
}

Schedule ParseSchedule(const std::string& word) {
  if (word == "linear") return Schedule::Linear;
  if (word == "exponential") return Schedule::Exponential;
  Refuse("Unknown schedule '" + word + "' (linear or exponential)");
}

// ---- Options and schedules ------------------------------------------------

void CheckTrainingOptions(const TrainingOptions& o) {
  if (o.epochs < 1)
    Refuse("The number of epochs must be at least 1, not " + std::to_string(o.epochs));
  // isfinite rejects NaN and both infinities before the sign test.
  const auto check = [](double v, const char* what) {
    if (!std::isfinite(v) || v < 0.0)
      Refuse(std::string("The ") + what + " must be a finite number of at least 0");
  };
  // An absent start radius is not checked here; TrainMap replaces it with DefaultStartRadius.
  if (o.radius0) check(*o.radius0, "start radius");
  check(o.radius1, "end radius");
  // Rates are checked only for online training, the one mode that reads them.
  if (o.mode == TrainingMode::Online) {
    check(o.rate0, "start rate");
    check(o.rate1, "end rate");
  }
  if (o.schedule == Schedule::Exponential) {
    // ScheduledRadius divides r1 by r0, so a zero start radius would give 0/0 at every epoch
    // between the first and the last.
    if ((o.radius0 && *o.radius0 == 0.0) || o.radius1 == 0.0)
      Refuse("An exponential schedule needs radii above 0");
    // With a zero end rate, ScheduledRate's constant c is 0 and its first step would be 0/0. With
    // a zero start rate, every step but the last would be 0 and the last 0/0.
    if (o.mode == TrainingMode::Online && (o.rate0 == 0.0 || o.rate1 == 0.0))
      Refuse("An exponential schedule needs rates above 0");
  }
}

// t runs from 0 at the first epoch to 1 at the last; with a single epoch it stays 0, so only r0 is
// used. Example: 5 epochs, epoch 2, r0 4 and r1 1 give t 0.5, so the linear radius is 2.5 and the
// exponential one is 4 · (1/4)^0.5 = 2.
double ScheduledRadius(const TrainingOptions& o, double r0, int epoch) {
  const double r1 = o.radius1;
  const double t = o.epochs > 1 ? static_cast<double>(epoch) / (o.epochs - 1) : 0.0;
  if (o.schedule == Schedule::Exponential) {
    // The ends are returned as given so that pow's rounding cannot move them.
    if (t == 0.0) return r0;
    if (t == 1.0) return r1;
    return r0 * std::pow(r1 / r0, t);
  }
  return r0 * (1.0 - t) + r1 * t;
}

// step counts online updates across all epochs, from 0 to steps - 1. last is kept at least 1 so a
// single-step run does not divide by zero.
double ScheduledRate(const TrainingOptions& o, long long step, long long steps) {
  const double a0 = o.rate0;
  const double a1 = o.rate1;
  const long long last = std::max(steps - 1, 1LL);
  if (o.schedule == Schedule::Exponential) {
    // Equal rates would make a0 - a1 zero; the rate is then simply constant.
    if (a0 == a1) return a0;
    const double c = static_cast<double>(last) * a1 / (a0 - a1);
    // This inverse-time decay gives a0 at step 0 and a1 at step last. Example: a0 0.5, a1 0.1 and
    // last 4 give c = 4 · 0.1 / 0.4 = 1, so step 0 yields 0.5, step 1 yields 0.25 and step 4
    // yields 0.1.
    return a0 * c / (c + static_cast<double>(step));
  }
  const double t = static_cast<double>(step) / static_cast<double>(last);
  return a0 * (1.0 - t) + a1 * t;
}

double NeighbourhoodWeight(Neighbourhood neighbourhood, double d, double r) {
  // A zero radius leaves only the winner itself, at distance 0, with weight 1.
  if (r == 0.0) return d == 0.0 ? 1.0 : 0.0;
  // Bubble and cut Gaussian stop at the radius, inclusive; the plain Gaussian reaches every unit.
  if (neighbourhood != Neighbourhood::Gaussian && d > r) return 0.0;
  if (neighbourhood == Neighbourhood::Bubble) return 1.0;
  // At d = r the Gaussian weight is exp(-0.5), about 0.61, while bubble units inside the radius
  // all get 1.
  return std::exp(-(d * d) / (2.0 * r * r));
}

// ---- Scale ----------------------------------------------------------------

TrainingScale::TrainingScale(int inputs) : maxAbs(static_cast<size_t>(inputs), 0.0) {}

void TrainingScale::Add(const TrainingRows& rows, long long firstRow) {
  KOH_ASSERT(rows.inputs == Inputs());
  // The maxima are built in a copy and swapped in only at the end, so a refused row leaves the
  // scale as it was.
  std::vector<double> found = maxAbs;
  for (long long r = 0; r < rows.count; ++r) {
    const double* x = rows.Row(r);
    for (int i = 0; i < rows.inputs; ++i) {
      const double a = std::fabs(x[i]);
      // Written as !(a <= max) so that NaN, for which every comparison is false, is refused along
      // with infinity. The row number reported is firstRow + r counted from 0; the column is
      // counted from 1.
      if (!(a <= std::numeric_limits<double>::max()))
        Refuse("Row " + std::to_string(firstRow + r) +
               " holds a value that is not finite (column " + std::to_string(i + 1) + ")");
      if (a > found[static_cast<size_t>(i)]) found[static_cast<size_t>(i)] = a;
    }
  }
  maxAbs.swap(found);
}

void TrainingScale::Merge(const TrainingScale& other) {
  KOH_ASSERT(other.Inputs() == Inputs());
  // An elementwise maximum, so the merged scale does not depend on the order of merging.
  for (size_t i = 0; i < maxAbs.size(); ++i) maxAbs[i] = std::max(maxAbs[i], other.maxAbs[i]);
}

double TrainingScale::ToFixed(int i) const {
  // Example: maxAbs 3 gives exponent 2 and factor 2^60, so every value of that column maps below
  // 2^62 in magnitude.
  return std::ldexp(1.0, kFixedBits - ScaleExponent(maxAbs[static_cast<size_t>(i)]));
}

double TrainingScale::FromFixed(int i) const {
  // Exactly the inverse of ToFixed, both being powers of two.
  return std::ldexp(1.0, ScaleExponent(maxAbs[static_cast<size_t>(i)]) - kFixedBits);
}

// ---- Principal components ---------------------------------------------------

void PcaSums::Merge(const PcaSums& other) {
  // Rows are counted even from an accumulator with no sums, keeping the total right.
  rows += other.rows;
  if (other.sums.empty() && other.products.empty()) return;  // an accumulator that saw no block
  // An accumulator that started empty takes the other's sizes before adding.
  if (sums.empty()) sums.assign(other.sums.size(), 0);
  if (products.empty()) products.assign(other.products.size(), 0);
  KOH_ASSERT(sums.size() == other.sums.size() && products.size() == other.products.size());
  for (size_t i = 0; i < sums.size(); ++i) sums[i] += other.sums[i];
  for (size_t i = 0; i < products.size(); ++i) products[i] += other.products[i];
}

void AddPcaMeans(const TrainingRows& rows, const TrainingScale& scale, PcaSums& sums) {
  const int n = rows.inputs;
  // The sums are sized on first use, so one PcaSums can take block after block.
  if (sums.sums.empty()) sums.sums.assign(static_cast<size_t>(n), 0);
  std::vector<double> to(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) to[static_cast<size_t>(i)] = scale.ToFixed(i);
  for (long long r = 0; r < rows.count; ++r) {
    const double* x = rows.Row(r);
    // Each value times its column's factor stays below 2^62, so each term fits in 64 bits before
    // it joins the wide sum.
    for (int i = 0; i < n; ++i)
      sums.sums[static_cast<size_t>(i)] += Fixed(x[i], to[static_cast<size_t>(i)]);
  }
  // This row count is what PcaMean divides by.
  sums.rows += rows.count;
}

std::vector<double> PcaMean(const PcaSums& sums, const TrainingScale& scale) {
  std::vector<double> mean(sums.sums.size(), 0.0);
  // With no rows the mean is all zeros.
  if (sums.rows == 0) return mean;
  // Example: a column with maxAbs 3 (factor 2^60) holding 1 and 2 sums to 3 · 2^60, which comes
  // back as 3 and divides to 1.5.
  for (size_t i = 0; i < mean.size(); ++i)
    mean[i] = Unfixed(sums.sums[i], scale.FromFixed(static_cast<int>(i))) /
              static_cast<double>(sums.rows);
  return mean;
}

void AddPcaProducts(const TrainingRows& rows, const TrainingScale& scale,
                    const std::vector<double>& mean, PcaSums& sums) {
  const int n = rows.inputs;
  const size_t nn = static_cast<size_t>(n);
  // Only the upper triangle, j >= i, is ever filled; PcaInitialWeights mirrors it.
  if (sums.products.empty()) sums.products.assign(nn * nn, 0);
  // |x - mean| < 2^(e + 1): the product of two centred values is below
  // 2^(ei + ej + 2), so it is scaled by 2^(kFixedBits - ei - ej - 2).
  std::vector<double> factor(nn * nn);
  for (size_t i = 0; i < nn; ++i)
    for (size_t j = 0; j < nn; ++j)
      factor[i * nn + j] =
          std::ldexp(1.0, kFixedBits - CentredExponent(scale, i) - CentredExponent(scale, j));
  // Each product v splits into two limbs, v = hi 2^32 + lo with |hi| < 2^30
  // and 0 <= lo < 2^32, which add as plain 64-bit integers (several at a
  // time) for up to 2^31 rows before they join the 128-bit sums.
  constexpr long long kRowsPerFold = 1LL << 31;
  std::vector<std::int64_t> hi(nn * nn);
  std::vector<std::int64_t> lo(nn * nn);
  std::vector<double> centred(nn);
  // Per fold, each hi total stays below 2^30 · 2^31 = 2^61 and each lo total below 2^32 · 2^31 =
  // 2^63, so neither 64-bit total overflows.
  for (long long first = 0; first < rows.count; first += kRowsPerFold) {
    const long long end = std::min(rows.count, first + kRowsPerFold);
    // hi and lo restart each fold because their totals have already joined the 128-bit sums.
    std::fill(hi.begin(), hi.end(), 0);
    std::fill(lo.begin(), lo.end(), 0);
    for (long long r = first; r < end; ++r) {
      const double* x = rows.Row(r);
      // Centring with the mean from the first pass makes the summed products the scatter matrix
      // about the mean.
      for (size_t i = 0; i < nn; ++i) centred[i] = x[i] - mean[i];
      // Row i starts at its diagonal and covers columns i to n - 1, so the lower triangle of hi
      // and lo stays zero.
      for (size_t i = 0; i < nn; ++i)
        AddProductLimbs(&hi[i * nn + i], &lo[i * nn + i], &centred[i], centred[i],
                        &factor[i * nn + i], nn - i);
    }
    // Folding rebuilds each total as hi · 2^32 + lo in the wide sum.
    for (size_t i = 0; i < nn; ++i)
      for (size_t j = i; j < nn; ++j)
        sums.products[i * nn + j] +=
            static_cast<FixedSum>(hi[i * nn + j]) * (FixedSum{1} << 32) + lo[i * nn + j];
  }
  // The products keep their own row count, which PcaInitialWeights divides by; TrainMap therefore
  // gives them an accumulator apart from the means'.
  sums.rows += rows.count;
}

namespace {

// The leading eigenvector and eigenvalue of the symmetric matrix `c` (n x
// n) by power iteration from a fixed start; the largest component made
// positive.
void LeadingEigen(const std::vector<double>& c, size_t n, std::vector<double>& v, double& lambda) {
  v.assign(n, 0.0);
  // The fixed start 1, 1 + 1/n, 1 + 2/n and so on makes the result the same on every run.
  for (size_t i = 0; i < n; ++i) v[i] = 1.0 + static_cast<double>(i) / static_cast<double>(n);
  std::vector<double> next(n);
  lambda = 0.0;
  // normalise returns the length before scaling and leaves a zero vector as it is.
  const auto normalise = [n](std::vector<double>& x) {
    double s = 0.0;
    for (size_t i = 0; i < n; ++i) s += x[i] * x[i];
    s = std::sqrt(s);
    if (s > 0.0)
      for (size_t i = 0; i < n; ++i) x[i] /= s;
    return s;
  };
  normalise(v);
  // At most 2000 iterations. The loop also stops on a zero product, or once no component moves by
  // 1e-13 or more.
  for (int iteration = 0; iteration < 2000; ++iteration) {
    for (size_t i = 0; i < n; ++i) {
      double s = 0.0;
      for (size_t j = 0; j < n; ++j) s += c[i * n + j] * v[j];
      next[i] = s;
    }
    // For a positive semidefinite matrix such as a covariance, the length of C v for a unit v
    // converges to the largest eigenvalue.
    lambda = normalise(next);
    // A zero product, for example when every column is constant, stops with lambda 0 and v left at
    // the normalised start.
    if (lambda == 0.0) break;
    double change = 0.0;
    for (size_t i = 0; i < n; ++i) change = std::max(change, std::fabs(next[i] - v[i]));
    v.swap(next);
    if (change < 1e-13) break;
  }
  // The sign is fixed so that the same axis comes out whichever way the iteration ends; among
  // equal magnitudes the lowest index wins.
  size_t largest = 0;
  for (size_t i = 1; i < n; ++i)
    if (std::fabs(v[i]) > std::fabs(v[largest])) largest = i;
  // n > 0 is tested first because with n zero, v[largest] does not exist.
  if (n > 0 && v[largest] < 0.0)
    for (double& x : v) x = -x;
}

}  // namespace

std::vector<double> PcaInitialWeights(const PcaSums& products, const std::vector<double>& mean,
                                      const TrainingScale& scale, const GridGeometry& grid) {
  const size_t n = mean.size();
  std::vector<double> c(n * n, 0.0);
  // Without rows or products the matrix stays zero, both eigenvalues come out 0, and every unit
  // starts at the mean.
  if (products.rows > 0 && !products.products.empty()) {
    for (size_t i = 0; i < n; ++i) {
      const int ei = CentredExponent(scale, i);
      for (size_t j = i; j < n; ++j) {
        const int ej = CentredExponent(scale, j);
        // The factor 2^(ei + ej - 62) undoes the scaling in AddPcaProducts, and dividing by rows
        // gives the population covariance.
        const double v =
            Unfixed(products.products[i * n + j], std::ldexp(1.0, ei + ej - kFixedBits)) /
            static_cast<double>(products.rows);
        c[i * n + j] = v;
        c[j * n + i] = v;
      }
    }
  }
  std::vector<double> v1;
  std::vector<double> v2;
  double l1 = 0.0;
  double l2 = 0.0;
  LeadingEigen(c, n, v1, l1);
  // Deflation: subtracting l1 v1 v1^T removes the first component, so the second power iteration
  // finds the next one.
  for (size_t i = 0; i < n; ++i)
    for (size_t j = 0; j < n; ++j) c[i * n + j] -= l1 * v1[i] * v1[j];
  LeadingEigen(c, n, v2, l2);

  // The units' positions on the two longest axes: x along v1, y along v2.
  const int units = grid.Units();
  const std::vector<int>& sizes = grid.Sizes();
  std::vector<double> px(static_cast<size_t>(units), 0.0);
  std::vector<double> py(static_cast<size_t>(units), 0.0);
  // A two-dimensional grid uses the geometry's own position for each unit.
  if (sizes.size() == 2) {
    for (int u = 0; u < units; ++u)
      grid.Position(u, px[static_cast<size_t>(u)], py[static_cast<size_t>(u)]);
  } else if (sizes.size() == 1) {
    // A one-dimensional grid places unit u at x = u.
    for (int u = 0; u < units; ++u) px[static_cast<size_t>(u)] = u;
  } else {
    // The two largest axes, the first of equal ones first.
    std::vector<int> order(sizes.size());
    for (size_t k = 0; k < order.size(); ++k) order[k] = static_cast<int>(k);
    // stable_sort keeps the earlier axis first among equal sizes. Sizes {3, 5, 5} give order {1,
    // 2, 0}, so x comes from axis 1 and y from axis 2.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
      return sizes[static_cast<size_t>(a)] > sizes[static_cast<size_t>(b)];
    });
    for (int u = 0; u < units; ++u) {
      std::vector<int> coords(sizes.size());
      int rest = u;
      // Decodes u with the last coordinate fastest; with sizes {3, 5, 5}, unit 7 becomes (0, 1,
      // 2).
      for (int k = static_cast<int>(sizes.size()) - 1; k >= 0; --k) {
        coords[static_cast<size_t>(k)] = rest % sizes[static_cast<size_t>(k)];
        rest /= sizes[static_cast<size_t>(k)];
      }
      px[static_cast<size_t>(u)] = coords[static_cast<size_t>(order[0])];
      py[static_cast<size_t>(u)] = coords[static_cast<size_t>(order[1])];
    }
  }
  const auto span = [](const std::vector<double>& p, double& low, double& high) {
    low = *std::min_element(p.begin(), p.end());
    high = *std::max_element(p.begin(), p.end());
    return high - low;
  };
  double xl = 0, xh = 0, yl = 0, yh = 0;
  const double sx = span(px, xl, xh);
  const double sy = span(py, yl, yh);
  // The longer spread goes to x so that it lies along v1, the direction of larger variance.
  if (sy > sx) {
    px.swap(py);
    std::swap(xl, yl);
    std::swap(xh, yh);
  }
  // The square roots are standard deviations along v1 and v2; a slightly negative eigenvalue from
  // rounding counts as 0.
  const double a1 = std::sqrt(std::max(l1, 0.0));
  const double a2 = std::sqrt(std::max(l2, 0.0));
  std::vector<double> weights(static_cast<size_t>(units) * n);
  for (int u = 0; u < units; ++u) {
    const size_t su = static_cast<size_t>(u);
    // Positions map onto [-1, 1], or to 0 when they do not vary, so the units span the mean plus
    // or minus one standard deviation on each axis. Example: a five-unit line gives p1 = -1, -0.5,
    // 0, 0.5, 1 and p2 = 0.
    const double p1 = xh > xl ? 2.0 * (px[su] - xl) / (xh - xl) - 1.0 : 0.0;
    const double p2 = yh > yl ? 2.0 * (py[su] - yl) / (yh - yl) - 1.0 : 0.0;
    for (size_t i = 0; i < n; ++i)
      weights[su * n + i] = mean[i] + p1 * a1 * v1[i] + p2 * a2 * v2[i];
  }
  return weights;
}

// ---- Random start ---------------------------------------------------------

std::vector<long long> RandomInitialRows(long long rows, int units, std::uint64_t seed) {
  // The picks are distinct rows, so there must be at least one row per unit.
  if (rows < units)
    Refuse("A random start needs at least as many rows as units: " + std::to_string(rows) +
           " rows for " + std::to_string(units) + " units");
  // A partial Fisher-Yates shuffle of [0, rows) that keeps only the
  // positions it has moved.
  std::unordered_map<long long, long long> moved;
  // at gives the row now held at position i; a position never moved holds its own index.
  const auto at = [&](long long i) {
    const auto found = moved.find(i);
    return found == moved.end() ? i : found->second;
  };
  std::uint64_t state = seed ^ 0x5EEDF00DULL;
  std::vector<long long> picked(static_cast<size_t>(units));
  for (int u = 0; u < units; ++u) {
    // j is uniform over [u, rows), the positions not yet drawn.
    const long long j =
        u + static_cast<long long>(Below(state, static_cast<std::uint64_t>(rows - u)));
    const long long a = at(u);
    const long long b = at(j);
    // Positions u and j swap contents, and when j equals u both writes store the same value.
    // picked[u] takes what was at j, so no row is picked twice.
    moved[j] = a;
    moved[u] = b;
    picked[static_cast<size_t>(u)] = b;
  }
  return picked;
}

std::vector<long long> OnlineOrder(long long rows, std::uint64_t seed, int epoch) {
  // A full permutation of every row index is built for each epoch.
  std::vector<long long> order(static_cast<size_t>(rows));
  for (long long r = 0; r < rows; ++r) order[static_cast<size_t>(r)] = r;
  std::uint64_t state = seed;
  // The seed is stirred a number of times set by the epoch and then mixed with the epoch, so each
  // epoch draws its own order. The same seed and epoch always give the same order.
  for (int k = 0; k <= epoch % 64; ++k) NextRandom(state);
  state ^= static_cast<std::uint64_t>(epoch) * 0xD1B54A32D192ED03ULL;
  // A backward Fisher-Yates shuffle with j uniform over [0, r]. Zero or one row leaves the order
  // as it is.
  for (long long r = rows - 1; r > 0; --r) {
    const long long j = static_cast<long long>(Below(state, static_cast<std::uint64_t>(r + 1)));
    std::swap(order[static_cast<size_t>(r)], order[static_cast<size_t>(j)]);
  }
  return order;
}

// ---- Batch sums -----------------------------------------------------------

BatchSums::BatchSums(int units_, int inputs_)
    : units(units_),
      inputs(inputs_),
      counts(static_cast<size_t>(units_), 0),
      sums(static_cast<size_t>(units_) * static_cast<size_t>(inputs_), 0) {}

void BatchSums::Merge(const BatchSums& other) {
  // Both sets must cover the same units and inputs. Since the sums are integers, merging in any
  // order gives the same totals.
  KOH_ASSERT(other.units == units && other.inputs == inputs);
  for (size_t u = 0; u < counts.size(); ++u) counts[u] += other.counts[u];
  for (size_t k = 0; k < sums.size(); ++k) sums[k] += other.sums[k];
}

void BatchSums::Clear() {
  // TrainMap clears every slot before each batch epoch because the same accumulators are reused.
  std::fill(counts.begin(), counts.end(), 0);
  std::fill(sums.begin(), sums.end(), 0);
}

void AddBatchBlock(const TKohonenNetwork& map, const TrainingRows& rows, const TrainingScale& scale,
                   BatchSums& sums, int* winners) {
  // count is an int for BestMatchBatchFrom, so a block must not hold more rows than an int can
  // count.
  KOH_ASSERT(rows.count <= std::numeric_limits<int>::max());
  KOH_ASSERT(sums.inputs == rows.inputs && scale.Inputs() == rows.inputs);
  const int count = static_cast<int>(rows.count);
  if (count == 0) return;
  // winners is passed in both places. TrainMap starts every entry at -1 and keeps each row's
  // winner from one epoch to the next.
  map.BestMatchBatchFrom(rows.rows, count, rows.stride, winners, winners);
  const int n = rows.inputs;
  std::vector<double> to(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) to[static_cast<size_t>(i)] = scale.ToFixed(i);
  for (int r = 0; r < count; ++r) {
    const int w = winners[r];
    KOH_ASSERT(w >= 0 && w < sums.units);
    const double* x = rows.Row(r);
    FixedSum* out = sums.sums.data() + static_cast<size_t>(w) * static_cast<size_t>(n);
    // Each row is added to its winner's sums in fixed point at the column's scale, so the totals
    // do not depend on which slot added which block.
    for (int i = 0; i < n; ++i) out[i] += Fixed(x[i], to[static_cast<size_t>(i)]);
    ++sums.counts[static_cast<size_t>(w)];
  }
}

// ---- Online ---------------------------------------------------------------

int OnlineStep(TKohonenNetwork& map, const BatchSmoother& grid, const double* row,
               Neighbourhood neighbourhood, double radius, double rate) {
  // Units come from layer 2 of the map and inputs from layer 1.
  const int units = map.layers[2]->numNeurons;
  const int n = map.layers[1]->numNeurons;
  std::vector<double> scratch(static_cast<size_t>(n));
  const int winner = map.BestMatch(row, scratch.data());
  double* const* weights = MapWeightRows(map);
  for (int u = 0; u < units; ++u) {
    // Each unit's weight comes from its grid distance to the winner under the current radius.
    const double h = NeighbourhoodWeight(neighbourhood, grid.Distance(winner, u), radius);
    if (h == 0.0) continue;
    const double step = rate * h;
    double* w = weights[u];
    // Each weight moves a fraction rate · h of the way toward the row; with rate · h = 1 it lands
    // on the row.
    for (int i = 0; i < n; ++i) w[i] += step * (row[i] - w[i]);
  }
  // The winner returned was found against the weights as they stood before this update.
  return winner;
}

// ---- Whole trainings ------------------------------------------------------

void BlockRunner::Run(long long blocks, const std::function<void(long long, int)>& body) {
  // Here every block runs in order on slot 0, one body after another.
  for (long long b = 0; b < blocks; ++b) body(b, 0);
}

// Returns the quantile at 2/3 of the grid distances over all ordered pairs of units, each unit
// paired with itself included, without visiting every pair.
double DefaultStartRadius(const GridGeometry& grid) {
  const std::vector<int>& sizes = grid.Sizes();
  // Classes of ordered unit pairs with one distance each: per axis the
  // coordinate difference and the parity of the first unit's coordinate
  // (the hexagonal rows' shift depends on it), counted by how many pairs
  // they hold.
  const int dims = static_cast<int>(sizes.size());
  std::vector<std::pair<double, long long>> classes;
  std::vector<int> diff(static_cast<size_t>(dims));
  std::vector<int> parity(static_cast<size_t>(dims), 0);
  // On each axis, diff runs from -(size - 1) to size - 1 and parity over 0 and 1, with parity
  // changing fastest.
  for (int k = 0; k < dims; ++k)
    diff[static_cast<size_t>(k)] = -(sizes[static_cast<size_t>(k)] - 1);
  for (;;) {
    long long pairs = 1;
    int u = 0;
    int v = 0;
    // The class holds the product of the per-axis counts; once one axis has none, the rest are
    // skipped.
    for (int k = 0; k < dims && pairs > 0; ++k) {
      const int size = sizes[static_cast<size_t>(k)];
      const int d = diff[static_cast<size_t>(k)];
      const int p = parity[static_cast<size_t>(k)];
      // First coordinates a with a % 2 == p and 0 <= a, a + d < size.
      const int low = std::max(0, -d);
      const int high = std::min(size, size - d);  // exclusive
      const int first = (low & 1) == p ? low : low + 1;
      // Example: size 4, d = 1 and p = 0 give low 0, high 3, first 0 and count 2 (a = 0 and 2).
      // With p = 1, first is 1 and count is 1 (a = 1).
      const long long count = first < high ? (high - first + 1) / 2 : 0;
      pairs *= count;
      // u and v form one pair of the class, built from each axis's first coordinate with the last
      // axis fastest; its distance stands for the whole class.
      u = u * size + first;
      v = v * size + first + d;
    }
    if (pairs > 0) classes.push_back({grid.Distance(u, v), pairs});
    // Steps the parities and differences like an odometer, last axis fastest; wrapping past the
    // first axis ends the loop.
    int k = dims - 1;
    for (; k >= 0; --k) {
      const size_t sk = static_cast<size_t>(k);
      if (parity[sk] == 0) {
        parity[sk] = 1;
        break;
      }
      parity[sk] = 0;
      if (++diff[sk] < sizes[sk]) break;
      diff[sk] = -(sizes[sk] - 1);
    }
    if (k < 0) break;
  }
  // Sorting the classes by distance lets valueAt walk them as one sorted list of all the pair
  // distances.
  std::sort(classes.begin(), classes.end());
  long long total = 0;
  for (const auto& c : classes) total += c.second;
  // Type 7: h = (N - 1) 2/3, between the values at floor(h) and floor(h) + 1.
  const long long twice = 2 * (total - 1);
  // h is split into its integer part and fraction without rounding error. Example: 9 pairs give
  // twice 16, j 5 and fraction 1/3.
  const long long j = twice / 3;
  const double fraction = static_cast<double>(twice % 3) / 3.0;
  // Finds the distance at a sorted index by adding class counts until they pass it.
  const auto valueAt = [&](long long index) {
    long long seen = 0;
    for (const auto& c : classes) {
      seen += c.second;
      if (index < seen) return c.first;
    }
    return classes.back().first;
  };
  const double low = valueAt(j);
  if (fraction == 0.0) return low;
  return low + fraction * (valueAt(j + 1) - low);
}

std::unique_ptr<TKohonenNetwork> NewTrainingMap(const std::vector<int>& sizes, Topology topology,
                                                int inputs, const std::vector<double>& weights) {
  // The map is made with the given inputs and grid sizes, then its topology is set, before the
  // weights are copied in.
  auto map =
      std::make_unique<TKohonenNetwork>(inputs, static_cast<int>(sizes.size()), sizes.data());
  map->SetTopology(topology);
  const int units = map->layers[2]->numNeurons;
  KOH_ASSERT(weights.size() == static_cast<size_t>(units) * static_cast<size_t>(inputs));
  if (units > 0 && inputs > 0) {
    double* const* rows = MapWeightRows(*map);
    // Unit u's weights are the u-th stretch of inputs values in weights.
    for (int u = 0; u < units; ++u)
      std::copy(weights.begin() + static_cast<std::ptrdiff_t>(u) * inputs,
                weights.begin() + static_cast<std::ptrdiff_t>(u + 1) * inputs, rows[u]);
  }
  return map;
}

namespace {

// Blocks of `blockRows` rows over all the rows.
struct Blocks {
  const TrainingRows& rows;
  long long blockRows;
  // A ceiling division: 10 rows in blocks of 4 give 3 blocks, the last holding 2 rows.
  long long Count() const { return (rows.count + blockRows - 1) / blockRows; }
  long long First(long long b) const { return b * blockRows; }
  TrainingRows Block(long long b) const {
    // A block shares the stride and inputs of all the rows and only moves its start and count.
    TrainingRows block = rows;
    block.rows = rows.Row(First(b));
    block.count = std::min(blockRows, rows.count - First(b));
    return block;
  }
};

}  // namespace

std::unique_ptr<TKohonenNetwork> TrainMap(const TrainingRows& rows, const TrainingSetup& setup,
                                          BlockRunner& runner,
                                          const std::function<void(const EpochReport&)>& report) {
  const TrainingOptions& options = setup.options;
  // Option and data checks come before any pass over the rows.
  CheckTrainingOptions(options);
  KOH_ASSERT(setup.blockRows > 0 && rows.count >= 0 && rows.inputs >= 0);
  KOH_ASSERT(rows.count <= 1 || rows.stride >= rows.inputs);
  if (rows.count == 0) Refuse("There are no rows to train on");
  if (rows.inputs == 0) Refuse("The rows have no columns to train on");

  std::vector<int> sizes = setup.sizes;
  Topology topology = setup.topology;
  // A start from a map takes that map's grid sizes and topology, overriding the setup's.
  if (setup.init == Initialisation::Map) {
    KOH_ASSERT(setup.initialMap != nullptr);
    const TKohonenNetwork& from = *setup.initialMap;
    from.CheckShape("Train");
    from.CheckGrid("Train");
    // Only the first n_dimensions entries of dimensions are grid sizes.
    sizes.assign(from.dimensions.begin(), from.dimensions.begin() + from.n_dimensions);
    topology = from.GetTopology();
    if (from.layers[1]->numNeurons != rows.inputs)
      Refuse("The data have " + std::to_string(rows.inputs) + " columns but the initial map has " +
             std::to_string(from.layers[1]->numNeurons) + " inputs");
  }
  for (int size : sizes)
    if (size < 1) Refuse("Every grid size must be at least 1, not " + std::to_string(size));
  const GridGeometry grid(sizes, topology);
  const int units = grid.Units();
  // Called here only for its refusal, so too few rows are refused before the scale pass; the picks
  // are drawn again later.
  if (setup.init == Initialisation::Random && rows.count < units)
    RandomInitialRows(rows.count, units, options.seed);  // refuses
  // Refused before any weights are allocated.
  if (static_cast<long long>(units) * rows.inputs > std::numeric_limits<int>::max())
    Refuse("The map would have too many weights");

  const Blocks blocks{rows, setup.blockRows};
  // Each slot gets its own accumulator, so blocks run on different slots never add into the same
  // one.
  const int slots = std::max(runner.Slots(), 1);

  // The scale, which also refuses values that are not finite.
  std::vector<TrainingScale> scales(static_cast<size_t>(slots), TrainingScale(rows.inputs));
  // The scale pass runs first for every kind of start, since all later fixed-point sums use it.
  runner.Run(blocks.Count(), [&](long long b, int slot) {
    scales[static_cast<size_t>(slot)].Add(blocks.Block(b), blocks.First(b));
  });
  TrainingScale scale(rows.inputs);
  for (const TrainingScale& s : scales) scale.Merge(s);

  // The start.
  std::vector<double> weights;
  switch (setup.init) {
    case Initialisation::Map: {
      const TKohonenNetwork& from = *setup.initialMap;
      const double* const* fromRows = MapWeightRows(from);
      weights.resize(static_cast<size_t>(units) * static_cast<size_t>(rows.inputs));
      for (int u = 0; u < units; ++u)
        std::copy(fromRows[u], fromRows[u] + rows.inputs,
                  weights.begin() + static_cast<std::ptrdiff_t>(u) * rows.inputs);
      break;
    }
    case Initialisation::Random: {
      // The same seed gives the same picks as the check above.
      const std::vector<long long> picked = RandomInitialRows(rows.count, units, options.seed);
      weights.reserve(static_cast<size_t>(units) * static_cast<size_t>(rows.inputs));
      for (long long r : picked)
        weights.insert(weights.end(), rows.Row(r), rows.Row(r) + rows.inputs);
      break;
    }
    case Initialisation::Pca: {
      std::vector<PcaSums> parts(static_cast<size_t>(slots));
      // The means pass must end before the products pass, which centres every row with the mean.
      runner.Run(blocks.Count(), [&](long long b, int slot) {
        AddPcaMeans(blocks.Block(b), scale, parts[static_cast<size_t>(slot)]);
      });
      PcaSums means;
      for (const PcaSums& p : parts) means.Merge(p);
      const std::vector<double> mean = PcaMean(means, scale);
      // Fresh accumulators give the products a row count and sums of their own.
      parts.assign(static_cast<size_t>(slots), PcaSums());
      runner.Run(blocks.Count(), [&](long long b, int slot) {
        AddPcaProducts(blocks.Block(b), scale, mean, parts[static_cast<size_t>(slot)]);
      });
      PcaSums products;
      for (const PcaSums& p : parts) products.Merge(p);
      weights = PcaInitialWeights(products, mean, scale, grid);
      break;
    }
  }
  std::unique_ptr<TKohonenNetwork> map = NewTrainingMap(sizes, topology, rows.inputs, weights);

  // An absent start radius is derived from the grid.
  const double r0 = options.radius0 ? *options.radius0 : DefaultStartRadius(grid);
  const BatchSmoother smoother(grid);
  // One winner per row, kept across epochs; -1 marks a row not yet matched.
  std::vector<int> winners(static_cast<size_t>(rows.count), -1);
  std::vector<BatchSums> sums;
  // Batch sums exist only in batch mode, one per slot.
  if (options.mode == TrainingMode::Batch)
    sums.assign(static_cast<size_t>(slots), BatchSums(units, rows.inputs));
  // steps is the total number of online updates, the length of the rate schedule.
  const long long steps = static_cast<long long>(options.epochs) * rows.count;

  for (int epoch = 0; epoch < options.epochs; ++epoch) {
    EpochReport r;
    r.epoch = epoch;
    r.epochs = options.epochs;
    r.radius = ScheduledRadius(options, r0, epoch);
    const auto begin = std::chrono::steady_clock::now();
    if (options.mode == TrainingMode::Batch) {
      for (BatchSums& s : sums) s.Clear();
      // Each block writes only the winners of its own rows, through its own slice of winners.
      runner.Run(blocks.Count(), [&](long long b, int slot) {
        AddBatchBlock(*map, blocks.Block(b), scale, sums[static_cast<size_t>(slot)],
                      winners.data() + blocks.First(b));
      });
      // All slots fold into slot 0, which the smoother then applies with this epoch's radius.
      for (int s = 1; s < slots; ++s) sums[0].Merge(sums[static_cast<size_t>(s)]);
      smoother.Apply(*map, sums[0], scale, options.neighbourhood, r.radius);
    } else {
      const std::vector<long long> order = OnlineOrder(rows.count, options.seed, epoch);
      const long long first = static_cast<long long>(epoch) * rows.count;
      // The reported rate is the one at the epoch's first step; it changes row by row after that.
      r.rate = ScheduledRate(options, first, steps);
      // Rows are taken one at a time in this epoch's order, each update seeing the weights the
      // previous one left.
      for (long long k = 0; k < rows.count; ++k)
        OnlineStep(*map, smoother, rows.Row(order[static_cast<size_t>(k)]), options.neighbourhood,
                   r.radius, ScheduledRate(options, first + k, steps));
    }
    // The time covers training only, not the quality measurement.
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    if (setup.measure) {
      const Blocks quality{rows, kQualityBlockRows};
      // One quality total per block rather than per slot, merged afterwards in block order.
      std::vector<QualityTotals> parts(static_cast<size_t>(quality.Count()));
      runner.Run(quality.Count(), [&](long long b, int) {
        const TrainingRows block = quality.Block(b);
        AccumulateQuality(*map, block.rows, static_cast<int>(block.count), block.stride,
                          Adjacency::All, parts[static_cast<size_t>(b)]);
      });
      QualityTotals totals;
      for (const QualityTotals& p : parts) totals.Merge(p);
      r.measured = true;
      r.quantisationError = totals.QuantizationError();
      r.topographicError = totals.TopographicError();
    }
    // The report, if any, comes after each epoch's update and measurement.
    if (report) report(r);
  }
  return map;
}

}  // namespace kohport
