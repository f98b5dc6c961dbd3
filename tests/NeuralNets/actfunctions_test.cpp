/*
 * Tests the activation functions, the neuron classes that carry their parameters, and the registry
 * that maps names to functions and back. Apply runs a function on a TGainNeuron whose output
 * points at a local double. The table checks exact results, and the death tests expect exit code 3
 * along with the text of the failed assertion. The registry tests check the order of the standard
 * entries, lookup in any case, growth beyond 16 slots, and that names and entries handed out stay
 * put while the registry grows.
 */
#include "NeuralNets/ActFunctions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "NeuralNets/Neurons.h"
#include "TestUtil.h"

namespace kohport {
namespace {

double Apply(TActFunction fn, double net, double gain = 1.0) {
  // The sentinel shows up as a wrong value if a function never writes its output.
  double out = -12345.0;
  // A gain neuron serves every function: gain functions read its gain, and the others never look
  // at it.
  TGainNeuron neuron;
  neuron.gain = gain;
  neuron.output = &out;
  // The result arrives through neuron->output, not as a return value.
  fn(&neuron, net);
  return out;
}

TEST(ActFunctionsTest, StandardFunctionsTable) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    TActFunction fn;
    double net;
    double gain;
    double expected;
  };
  // ActSigmoid at -500.5 gives exactly 1e-300, while at -500 it still follows the formula;
  // ActSigmoidGain at -600 follows the formula with no such floor.
  const Case cases[] = {
      {"bias 0", ActBias, 0.0, 1.0, 1.0},
      {"bias -7", ActBias, -7.0, 1.0, 1.0},
      {"linear", ActLinear, -2.5, 1.0, -2.5},
      {"satlin -3", ActSatLinear, -3.0, 1.0, 0.0},
      {"satlin 0", ActSatLinear, 0.0, 1.0, 0.0},
      {"satlin 0.25", ActSatLinear, 0.25, 1.0, 0.25},
      {"satlin 1", ActSatLinear, 1.0, 1.0, 1.0},
      {"satlin 7", ActSatLinear, 7.0, 1.0, 1.0},
      {"satlin nan", ActSatLinear, nan, 1.0, 0.0},
      {"sigmoid 0", ActSigmoid, 0.0, 1.0, 0.5},
      {"sigmoid -500.5", ActSigmoid, -500.5, 1.0, 1e-300},
      {"sigmoid -500", ActSigmoid, -500.0, 1.0, 1.0 / (std::exp(500.0) + 1.0)},
      {"sigmoid 2", ActSigmoid, 2.0, 1.0, 1.0 / (std::exp(-2.0) + 1.0)},
      {"tanh", ActTanh, 0.5, 1.0, std::tanh(0.5)},
      {"linear-gain", ActLinearGain, 0.5, 2.0, 1.0},
      {"tanh-gain", ActTanhGain, 0.5, 2.0, std::tanh(1.0)},
      {"sigmoid-gain", ActSigmoidGain, 0.5, 2.0, 1.0 / (1.0 + std::exp(-1.0))},
      {"sigmoid-gain unguarded", ActSigmoidGain, -600.0, 1.0, 1.0 / (1.0 + std::exp(600.0))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The comparison is exact, so each expected value must be computed the same way the function
    // computes it.
    EXPECT_EQ(Apply(c.fn, c.net, c.gain), c.expected);  // exact, bit for bit
  }
  // 1/(e^500+1) is about 7.1e-218, so at -500 the result is the formula's value and not a floor.
  EXPECT_GT(Apply(ActSigmoid, -500.0), 7.0e-218);
  EXPECT_LT(Apply(ActSigmoid, -500.0), 7.2e-218);
}

TEST(ActFunctionsTest, GainFunctionsAreKnownAsSuch) {
  for (TActFunction fn : {ActLinearGain, ActSigmoidGain, ActTanhGain})
    EXPECT_TRUE(IsGainFunction(fn));
  for (TActFunction fn : {ActError, ActNull, ActBias, ActLinear, ActSatLinear, ActSigmoid, ActTanh})
    EXPECT_FALSE(IsGainFunction(fn));
}

TEST(ActFunctionsDeathTest, ErrorNullAndGainWithoutGainRefuse) {
  double out = 0.0;
  TBasicNeuron plain;
  plain.output = &out;
  // ActError and ActNull refuse on any neuron with a bare "false", while ActLinearGain refuses
  // because a plain neuron has no gain.
  EXPECT_EXIT(ActError(&plain, 0.0), testing::ExitedWithCode(3),
              test::AssertionReportAnyPlace("false"));
  EXPECT_EXIT(ActNull(&plain, 0.0), testing::ExitedWithCode(3),
              test::AssertionReportAnyPlace("false"));
  EXPECT_EXIT(ActLinearGain(&plain, 1.0), testing::ExitedWithCode(3),
              test::AssertionReportAnyPlace("neuron->AsGainNeuron() != NULL"));
}

TEST(NeuronTest, ParametersOfPlainAndGainNeurons) {
  TBasicNeuron plain;
  EXPECT_EQ(plain.GetNumParameters(), 0);
  // A default plain neuron carries ActError, so applying a neuron whose function was never set
  // aborts.
  EXPECT_EQ(plain.GetActFunction(), ActError);
  TGainNeuron gain;
  EXPECT_EQ(gain.gain, 1.0);
  EXPECT_EQ(gain.GetNumParameters(), 1);
  EXPECT_STREQ(gain.GetParameterName(0), "Gain");
  const double two = 2.0;
  // SetParameters and GetParameters take arrays of GetNumParameters doubles, here one.
  gain.SetParameters(&two);
  double back = 0.0;
  gain.GetParameters(&back);
  EXPECT_EQ(back, 2.0);
}

TEST(NeuronDeathTest, ParameterNamesRefuse) {
  TBasicNeuron plain;
  EXPECT_EXIT(plain.GetParameterName(0), testing::ExitedWithCode(3),
              test::AssertionReportAnyPlace("false"));
  TGainNeuron gain;
  EXPECT_EXIT(gain.GetParameterName(1), testing::ExitedWithCode(3),
              test::AssertionReportAnyPlace("i==0"));
}

TEST(RegistryTest, StandardFunctionsByNameAnyCase) {
  TFnRegistry registry;
  // The registry has 16 slots before anything is registered.
  EXPECT_EQ(registry.GetCapacity(), 16);
  EXPECT_EQ(registry.GetCount(), 0);
  registry.RegisterStandard();
  // RegisterStandard adds ten entries in the order listed below.
  EXPECT_EQ(registry.GetCount(), 10);
  const char* order[] = {"error",   "null", "bias",        "linear",       "saturated-linear",
                         "sigmoid", "tanh", "linear-gain", "sigmoid-gain", "tanh-gain"};
  for (int i = 0; i < 10; ++i) EXPECT_EQ(registry.GetEntry(i).name, order[i]);
  EXPECT_EQ(registry.GetFunction("TANH-GAIN"), ActTanhGain);
  EXPECT_EQ(registry.GetFunction("Sigmoid"), ActSigmoid);
  EXPECT_STREQ(registry.GetFunctionName(ActSigmoid), "sigmoid");
  EXPECT_EQ(registry.FindEntry("no-such-function"), nullptr);
  ASSERT_NE(registry.FindEntry("LINEAR"), nullptr);
  EXPECT_EQ(registry.FindEntry("LINEAR")->fn, ActLinear);
}

TEST(RegistryTest, GrowsFrom16To32AtTheSeventeenthEntryKeepingOrder) {
  TFnRegistry registry;
  registry.RegisterStandard();
  // Six null functions fill the 16 slots exactly; a null function is accepted.
  for (int i = 0; i < 6; ++i) registry.Register(nullptr, ("f" + std::to_string(i)).c_str());
  EXPECT_EQ(registry.GetCount(), 16);
  EXPECT_EQ(registry.GetCapacity(), 16);
  // FindOrAdd returns a reference to the slot's function; this seventeenth name doubles the
  // capacity to 32.
  registry.FindOrAdd("seventeenth") = ActTanh;
  EXPECT_EQ(registry.GetCapacity(), 32);
  EXPECT_EQ(registry.GetCount(), 17);
  EXPECT_EQ(registry.GetEntry(0).name, "error");
  EXPECT_EQ(registry.GetEntry(15).name, "f5");
  EXPECT_EQ(registry.GetFunction("SEVENTEENTH"), ActTanh);
  // FindOrAdd of an existing name hands out that entry.
  EXPECT_EQ(&registry.FindOrAdd("Sigmoid"), &registry.FindOrAdd("sigmoid"));
  EXPECT_EQ(registry.GetCount(), 17);
}

// Names handed out stay valid as the registry grows: short names are kept
// inside the string object itself, so they must not move with the slots.
TEST(RegistryTest, NamesAndEntriesSurviveGrowth) {
  TFnRegistry registry;
  registry.RegisterStandard();
  const char* sigmoid = registry.GetFunctionName(ActSigmoid);
  const TFnRegistryEntry* tanh = &registry.GetEntry(6);
  const char* tanhName = tanh->name.c_str();
  // With the slot reference taken, 10 + 1 + 60 = 71 entries push the capacity through 32 and 64 to
  // 128.
  TActFunction& slot = registry.FindOrAdd("custom");
  for (int i = 0; i < 60; ++i) registry.Register(nullptr, ("grown" + std::to_string(i)).c_str());
  ASSERT_EQ(registry.GetCapacity(), 128);
  EXPECT_STREQ(sigmoid, "sigmoid");
  // The entry's address survives growth, so the slot reference written below still lands in the
  // registry.
  EXPECT_EQ(&registry.GetEntry(6), tanh);
  EXPECT_STREQ(tanhName, "tanh");
  slot = ActLinear;
  EXPECT_EQ(registry.GetFunction("CUSTOM"), ActLinear);
  EXPECT_EQ(registry.GetFunctionName(ActSigmoid), sigmoid);
}

TEST(RegistryDeathTest, DuplicateAndUnknownNamesRefuse) {
  TFnRegistry registry;
  registry.RegisterStandard();
  // The duplicate check ignores case, so "LINEAR" collides with "linear".
  EXPECT_EXIT(registry.Register(ActLinear, "LINEAR"), testing::ExitedWithCode(3),
              test::AssertionReportAnyPlace("strcasecmp(p,pp->name)!=0"));
  EXPECT_EXIT(registry.GetFunction("nope"), testing::ExitedWithCode(3),
              test::AssertionReportAnyPlace("false"));
  // A function that was never registered has no name, and asking for it aborts.
  EXPECT_EXIT(registry.GetFunctionName(nullptr), testing::ExitedWithCode(3),
              test::AssertionReportAnyPlace("false"));
}

}  // namespace
}  // namespace kohport
