// Temperature coefficient, absorption by mass fraction and the ordinal endings of a new material.
#include <gtest/gtest.h>

#include <cmath>

#include "materials/element_file.h"
#include "materials/material_creation.h"
#include "materials/material_file.h"
#include "support/file_support.h"
#include "support/materials_test_support.h"

using namespace backlaue;

namespace {

// Entry i (from 1) of the installed debye.tem.
float DebyeEntry(int i) {
  // The table must hold 71 numbers. Callers count entries from 1 as the table does, so entry 11 is
  // element 10 of the vector. An unreadable file is reported as a failure and gives 0.
  const auto values =
      ReadNumberFile(DataPath(SourceDataPaths(), "debye.tem"), 71, kDebyeTableBytes);
  EXPECT_TRUE(values.has_value() && values->size() == 71u);
  return values ? static_cast<float>((*values)[static_cast<size_t>(i - 1)]) : 0.0f;
}

// The cases follow x = theta / 300 and entry INT(10 x) + 1. For 645 K, x is 2.15 and the entry is
// 21 + 1 = 22. The table ends at entry 71, which is x = 7; above that 1.624 / x takes its place.
TEST(MaterialCreation, TemperatureCoefficientOfTheDebyeTemperature) {
  struct Case {
    float theta;
    int entry;          // of debye.tem, 0: none read
    float phi_or_tail;  // the phi used
    float x;
  };
  const Case cases[] = {
      {300.0f, 11, DebyeEntry(11), 1.0f},   // x = 1: entry 11, phi(1.0)
      {2100.0f, 71, DebyeEntry(71), 7.0f},  // x = 7 is not above the limit: entry 71
      {2400.0f, 0, 1.624f / 8.0f, 8.0f},    // x = 8: 1.624 / x, no table
      {645.0f, 22, DebyeEntry(22), 2.15f},  // x = 2.15: INT(21.5) + 1
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.theta);
    EXPECT_EQ(DebyeTableEntry(c.theta), c.entry);
    // The coefficient is (phi + x / 4) / theta squared. For 2400 K this is (0.203 + 2) / 5760000,
    // about 3.82e-7.
    const float expected = (c.phi_or_tail + c.x / 4.0f) / (c.theta * c.theta);
    // Where no entry is read the function gets 0 for phi and has to work out the tail from theta
    // itself.
    EXPECT_FLOAT_EQ(TemperatureCoefficient(c.theta, c.entry > 0 ? DebyeEntry(c.entry) : 0.0f),
                    expected);
    // The same number must come out when the function picks the entry and reads the file on its
    // own.
    const auto read = CoefficientForDebyeTemperature(SourceDataPaths(), c.theta);
    ASSERT_TRUE(read.has_value());
    EXPECT_FLOAT_EQ(*read, expected);
  }
  // phi(1.0) of the Debye function, 0.7775046 (GSL gsl_sf_debye_1); 2400 K as given.
  EXPECT_NEAR(DebyeEntry(11), 0.7775046f, 1e-6f);
  EXPECT_FLOAT_EQ(TemperatureCoefficient(2400.0f, 0.0f), (1.624f / 8.0f + 2.0f) / 5760000.0f);
  // Temperatures of zero and below ask for no entry and give exactly 0, so there is no division by
  // zero.
  for (float theta : {0.0f, -5.0f}) {
    EXPECT_EQ(DebyeTableEntry(theta), 0);
    EXPECT_EQ(TemperatureCoefficient(theta, 0.5f), 0.0f);
  }
}

TEST(MaterialCreation, DebyeTableIsReadOnlyWhenTheTemperatureNeedsIt) {
  // A working directory whose debye.tem is too short: it is taken before the installed one.
  const DataPaths short_table =
      SourceDataPaths(FreshWorkDirectory({{"debye.tem", "1\r\n.97\r\n"}}));
  // The short table has two numbers. 300 K needs entry 11 and fails, 2400 K needs no table, and 30
  // K has x = 0.1 and so needs entry 1 + 1 = 2, the last one there.
  EXPECT_FALSE(CoefficientForDebyeTemperature(short_table, 300.0f).has_value());
  EXPECT_TRUE(CoefficientForDebyeTemperature(short_table, 2400.0f).has_value());
  EXPECT_TRUE(CoefficientForDebyeTemperature(short_table, 30.0f).has_value());  // entry 2 is there
  // Zero is a result and not a failure: the optional holds 0, and the short table does no harm.
  EXPECT_EQ(*CoefficientForDebyeTemperature(short_table, 0.0f), 0.0f);
}

TEST(MaterialCreation, TypedTemperatureIsTheNumberTheLineStartsWith) {
  struct Case {
    const char* line;
    float value;
  };
  // Leading blanks are passed over and reading ends at the first character that cannot belong to
  // the number. D is taken as an exponent letter as in Fortran, so 1D3 is 1000. An exponent
  // without digits is dropped, so 2e is 2, and a line that starts with no number gives 0.
  const Case cases[] = {{"300", 300.0f}, {"  470K", 470.0f}, {"K470", 0.0f}, {"", 0.0f},
                        {"-5", -5.0f},   {"1.5E2x", 150.0f}, {"2e", 2.0f},   {".5", 0.5f},
                        {"+", 0.0f},     {"1D3", 1000.0f}};
  for (const Case& c : cases) EXPECT_EQ(LeadingNumber(c.line), c.value) << '"' << c.line << '"';
}

TEST(MaterialCreation, OrdinalEndings) {
  struct Case {
    int n;
    int ending;  // 1 st, 2 nd, 3 rd, 4 th
  };
  // The last digit decides except for 11, 12 and 13, which take th, also after a hundred: 111 and
  // 112 are th but 121 is st. Zero and negative numbers take th.
  const Case cases[] = {{1, 1},   {2, 2},   {3, 3},   {4, 4},   {11, 4},  {12, 4}, {13, 4},
                        {21, 1},  {22, 2},  {23, 3},  {91, 1},  {93, 3},  {94, 4}, {100, 4},
                        {101, 1}, {111, 4}, {112, 4}, {121, 1}, {200, 4}, {0, 4},  {-1, 4}};
  for (const Case& c : cases) EXPECT_EQ(OrdinalSuffix(c.n), c.ending) << c.n;
}

TEST(MaterialCreation, KindsThatDescribeNoMaterialAreImpossible) {
  EXPECT_TRUE(KindsArePossible({{26, 2}}));
  // Each pair is an atomic number and its atoms in the cell. A kind with no atoms is allowed as
  // long as another kind has some.
  EXPECT_TRUE(KindsArePossible({{11, 4}, {17, 0}}));
  EXPECT_FALSE(KindsArePossible({}));
  EXPECT_FALSE(KindsArePossible({{26, 0}}));
  // The sum is still 3 here, so a negative count must be refused for itself and not through the
  // total.
  EXPECT_FALSE(KindsArePossible({{11, 4}, {17, -1}}));
  // Either count fits in 16 bits with a sign, but the sum of 40000 is above 32767.
  EXPECT_FALSE(KindsArePossible({{11, 20000}, {17, 20000}}));  // more than a 16-bit atom count
}

TEST(MaterialCreation, AbsorptionIsMixedByMassFraction) {
  const auto na = LoadElementFile(SourceDataPaths(), 11, true);
  const auto cl = LoadElementFile(SourceDataPaths(), 17, true);
  const auto fe = LoadElementFile(SourceDataPaths(), 26, true);
  ASSERT_TRUE(na && cl && fe);
  // NaCl, 4 + 4 atoms: w = m / (m_Na + m_Cl).
  const auto nacl = MixAbsorption({{11, 4}, {17, 4}}, {*na, *cl});
  ASSERT_TRUE(nacl.has_value());
  // Both kinds have 4 atoms, so the count cancels and the two atomic weights alone give the
  // fractions.
  const float total = na->atomic_weight + cl->atomic_weight;
  for (size_t r = 0; r < 24; ++r) {
    const float expected =
        (na->atomic_weight * na->mass_absorption[r] + cl->atomic_weight * cl->mass_absorption[r]) /
        total;
    // The tolerance is relative, one part in 100000, because it is scaled by the expected value of
    // each row.
    EXPECT_NEAR((*nacl)[r], expected, 1e-5f * expected) << "row " << r;
  }
  // One kind: w = 1, the element's own values.
  const auto iron = MixAbsorption({{26, 2}}, {*fe});
  ASSERT_TRUE(iron.has_value());
  // Equality is exact here: mixing a single kind must not bring in any rounding.
  EXPECT_EQ(*iron, fe->mass_absorption);
  // Without atoms the total mass is 0, so there is no fraction to form and no result.
  EXPECT_FALSE(MixAbsorption({{26, 0}}, {*fe}).has_value());
}

TEST(MaterialCreation, ContentsCarryTheSumOfTheAtomsAndNeedEveryElementFile) {
  MaterialEntry iron;
  iron.temperature_coefficient = 4.879185e-6f;
  iron.kinds = {{26, 2}};
  iron.coordinates = {{0, 0, 0}, {.5f, .5f, .5f}};
  const auto contents = BuildMaterialContents(SourceDataPaths(), iron);
  ASSERT_TRUE(contents.has_value());
  // The entry holds no total of its own, so the 2 comes from adding up the atoms of its kinds.
  EXPECT_EQ(contents->atom_count, 2);
  // The same creation code wrote the installed sample of alpha iron.
  EXPECT_EQ(MaterialFileText(*contents),
            ReadTestFile(DataPath(SourceDataPaths(), "FE.mat")).value_or(""));

  // Each of these copies spoils one thing in the good entry: an atomic number without an element
  // file, one set of coordinates for two atoms, and a coefficient that is not finite. A failure
  // can then have only that one cause.
  MaterialEntry no_element = iron;
  no_element.kinds = {{0, 2}};
  EXPECT_FALSE(BuildMaterialContents(SourceDataPaths(), no_element).has_value());
  MaterialEntry short_of_atoms = iron;
  short_of_atoms.coordinates.pop_back();
  EXPECT_FALSE(BuildMaterialContents(SourceDataPaths(), short_of_atoms).has_value());
  MaterialEntry infinite = iron;
  infinite.temperature_coefficient = INFINITY;
  EXPECT_FALSE(BuildMaterialContents(SourceDataPaths(), infinite).has_value());
}

// Every installed sample loads, with the atom counts of its structure.
TEST(MaterialCreation, InstalledSamplesLoad) {
  struct Case {
    const char* file;
    int16_t atoms;
    int16_t kinds;
  };
  // The counts are those of the cubic or hexagonal cell: 8 for the diamond, zinc blende and rock
  // salt types, 4 for face-centred metals, and 2 for body-centred and hexagonal ones.
  const Case cases[] = {{"SI.mat", 8, 1},  {"GE.mat", 8, 1}, {"GAAS.mat", 8, 2}, {"NACL.mat", 8, 2},
                        {"LIF.mat", 8, 2}, {"AL.mat", 4, 1}, {"CU.mat", 4, 1},   {"NI.mat", 4, 1},
                        {"FE.mat", 2, 1},  {"W.mat", 2, 1},  {"ZN.mat", 2, 1},   {"MG.mat", 2, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const auto material = LoadMaterialFile(SourceDataPaths(), DataPath(SourceDataPaths(), c.file));
    ASSERT_TRUE(material.has_value());
    EXPECT_EQ(material->atom_count, c.atoms);
    EXPECT_EQ(material->kind_count, c.kinds);
    // A coefficient of 0 would mean that the sample was made without a Debye temperature.
    EXPECT_GT(material->temperature_coefficient, 0.0f);
  }
}

}  // namespace
