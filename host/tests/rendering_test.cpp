/*
 * Tests the choice between GPU and CPU painting in two halves. The choice itself is a function of
 * a GraphicsFacts value, so the table feeds it made-up machines without touching the real one.
 * Gathering those facts is tested against a temporary directory tree that imitates the device and
 * driver directories, plus environment variables that one test sets and clears again. A small test
 * in between covers the number of painting threads.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "shell/gtk/rendering.hpp"

namespace {

using namespace kestrova::shell::gtk;

struct ChoiceCase {
  // Becomes part of the test name, so it must be unique in the table and use only letters, digits
  // and underscores.
  const char* name;
  // Filled by position in the table: the requested painting, LIBGL_ALWAYS_SOFTWARE, GALLIUM_DRIVER
  // and the render nodes.
  GraphicsFacts facts;
  Painting painting;
  // A part of the reason, not the whole text, so its wording can change around it.
  const char* reason_has;
};

const RenderNode intel{"renderD128", "i915"};
const RenderNode vgem{"renderD129", "vgem"};

class Choice : public testing::TestWithParam<ChoiceCase> {};

TEST_P(Choice, PicksThePaintingAndSaysWhy) {
  const auto choice = choose_rendering(GetParam().facts);
  EXPECT_EQ(choice.painting, GetParam().painting);
  EXPECT_NE(choice.reason.find(GetParam().reason_has), std::string::npos) << choice.reason;
}

// The cases show an order of precedence. A valid request wins over everything: "GPU" gives GPU
// painting despite a software variable and no node, and its case does not matter. Next come the
// Mesa variables, where "0" means off and a Gallium driver counts only if it is a software one.
// Last come the nodes: one hardware node is enough, and an unknown driver counts as hardware. A
// request that is not understood is skipped but still named in the reason.
INSTANTIATE_TEST_SUITE_P(
    Rendering, Choice,
    testing::Values(
        ChoiceCase{"NoRenderNode", {}, Painting::cpu, "no GPU render node"},
        ChoiceCase{"HardwareNode", {{}, {}, {}, {intel}}, Painting::gpu, "renderD128 (i915)"},
        ChoiceCase{"OnlySoftwareNodes", {{}, {}, {}, {vgem}}, Painting::cpu, "software render nodes"},
        ChoiceCase{"HardwareBesideSoftware", {{}, {}, {}, {vgem, intel}}, Painting::gpu, "i915"},
        ChoiceCase{"UnknownDriverCountsAsHardware", {{}, {}, {}, {{"renderD128", ""}}}, Painting::gpu, "unknown"},
        ChoiceCase{"MesaForcedSoftware", {{}, "true", {}, {intel}}, Painting::cpu, "LIBGL_ALWAYS_SOFTWARE"},
        ChoiceCase{"MesaSoftwareSwitchedOff", {{}, "0", {}, {intel}}, Painting::gpu, "i915"},
        ChoiceCase{"SoftwareGalliumDriver", {{}, {}, "LLVMpipe", {intel}}, Painting::cpu, "GALLIUM_DRIVER=LLVMpipe"},
        ChoiceCase{"OtherGalliumDriver", {{}, {}, "iris", {intel}}, Painting::gpu, "i915"},
        ChoiceCase{"RequestedCpuOverHardware", {"cpu", {}, {}, {intel}}, Painting::cpu, "KESTROVA_RENDERING=cpu"},
        ChoiceCase{"RequestedGpuWithoutNode", {"GPU", "1", {}, {}}, Painting::gpu, "KESTROVA_RENDERING=gpu"},
        ChoiceCase{"AutoDecides", {"auto", {}, {}, {}}, Painting::cpu, "no GPU render node"},
        ChoiceCase{"UnknownRequestIsNamedAndIgnored", {"fast", {}, {}, {intel}}, Painting::gpu, "fast is not"}),
    [](const auto& info) { return std::string(info.param.name); });

// Half the count rounded down, but at least 2: 33 gives 16, while 1 would give 0 and is raised to
// 2.
TEST(Rendering, PaintsOnHalfTheCoresAndAtLeastTwoThreads) {
  EXPECT_EQ(cpu_painting_threads(0), 2U);  // the count is unknown
  EXPECT_EQ(cpu_painting_threads(1), 2U);
  EXPECT_EQ(cpu_painting_threads(2), 2U);
  EXPECT_EQ(cpu_painting_threads(8), 4U);
  EXPECT_EQ(cpu_painting_threads(33), 16U);
}

// A throwaway /dev/dri and /sys/class/drm.
class Facts : public testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test programs running at the same time out of each other's tree.
    root_ = std::filesystem::temp_directory_path() / ("kestrova-rendering-" + std::to_string(::getpid()));
    std::filesystem::create_directories(root_ / "dri");
    std::filesystem::create_directories(root_ / "drivers/i915");
    std::filesystem::create_directories(root_ / "drivers/vgem");
  }
  void TearDown() override { std::filesystem::remove_all(root_); }
  // Adds one device: a file under dri and a device directory under class, whose "driver" entry
  // links to a directory named after the driver. The name of the driver is found through that
  // link.
  void node(const std::string& name, const std::string& driver) {
    std::ofstream(root_ / "dri" / name).put('\n');
    const auto device = root_ / "class" / name / "device";
    std::filesystem::create_directories(device);
    // An empty driver leaves the link out, which imitates a device whose driver cannot be
    // determined.
    if (!driver.empty()) std::filesystem::create_directory_symlink(root_ / "drivers" / driver, device / "driver");
  }
  GraphicsFacts read() const { return read_graphics_facts(root_ / "dri", root_ / "class"); }
  std::filesystem::path root_;
};

// The nodes are created out of order, and the result is expected sorted by name. card0 has a
// driver too but is skipped because it is not a render node; renderD130 is kept with an empty
// driver name.
TEST_F(Facts, ReadsRenderNodesWithTheirDriversAndSkipsTheRest) {
  node("renderD129", "vgem");
  node("renderD128", "i915");
  node("renderD130", "");
  node("card0", "i915");
  const auto facts = read();
  ASSERT_EQ(facts.render_nodes.size(), 3u);
  EXPECT_EQ(facts.render_nodes[0].name, "renderD128");
  EXPECT_EQ(facts.render_nodes[0].kernel_driver, "i915");
  EXPECT_EQ(facts.render_nodes[1].kernel_driver, "vgem");
  EXPECT_EQ(facts.render_nodes[2].kernel_driver, "");
}

// A missing directory is an ordinary answer and not an error.
TEST_F(Facts, NoDriDirectoryMeansNoNodes) {
  EXPECT_TRUE(read_graphics_facts(root_ / "missing", root_ / "class").render_nodes.empty());
}

TEST_F(Facts, ReadsTheVariablesThatDecide) {
  // NOLINTBEGIN(concurrency-mt-unsafe): only the test thread touches the environment here.
  ::setenv("KESTROVA_RENDERING", "gpu", 1);
  ::setenv("GALLIUM_DRIVER", "softpipe", 1);
  ::unsetenv("LIBGL_ALWAYS_SOFTWARE");
  // Must run while the variables are set; they are cleared directly afterwards so that later tests
  // in this process do not see them.
  const auto facts = read();
  ::unsetenv("KESTROVA_RENDERING");
  ::unsetenv("GALLIUM_DRIVER");
  // NOLINTEND(concurrency-mt-unsafe)
  EXPECT_EQ(facts.requested, "gpu");
  EXPECT_EQ(facts.gallium_driver, "softpipe");
  // An unset variable reads as absent.
  EXPECT_FALSE(facts.libgl_always_software);
}

}  // namespace
