/*
 * Picks CPU or GPU painting from environment variables and the render nodes found on disk.
 * read_graphics_facts does all the reading and choose_rendering works only on the facts it is
 * handed, so the choice can be exercised with made-up facts. Each outcome carries a reason that
 * names the fact which settled it.
 */
#include "shell/gtk/rendering.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>
#include <system_error>

#include "common/environment.hpp"

namespace kestrova::shell::gtk {

namespace {

std::string lower(std::string text) {
  // The lambda takes unsigned char because std::tolower is undefined for negative values, which
  // bytes above 127 are where char is signed.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// Mesa's reading of a boolean variable.
bool mesa_true(const std::optional<std::string>& value) {
  if (!value) return false;
  const auto text = lower(*value);
  return text == "1" || text == "true" || text == "yes" || text == "y";
}

bool software_gallium(const std::optional<std::string>& driver) {
  if (!driver) return false;
  // The whole name has to match, in any letter case: "LLVMpipe" counts as software, a longer
  // string containing it does not.
  const auto name = lower(*driver);
  return name == "llvmpipe" || name == "softpipe" || name == "swrast";
}

// Kernel drivers that offer a render node without any GPU behind it: Mesa
// renders through them in software.
bool software_node(const RenderNode& node) {
  constexpr std::array<std::string_view, 2> software{"vgem", "vkms"};
  return std::find(software.begin(), software.end(), node.kernel_driver) != software.end();
}

std::string describe(const RenderNode& node) {
  return node.name + " (" + (node.kernel_driver.empty() ? "unknown driver" : node.kernel_driver) + ")";
}

}  // namespace

// The tests run in order and the first match decides, so an explicit request beats the Mesa
// variables, and those beat the render nodes. With KESTROVA_RENDERING=fast and one i915 node, the
// note is set, the later tests fall through, and the reason reads "GPU render node renderD128
// (i915) (KESTROVA_RENDERING=fast is not cpu, gpu or auto)".
RenderingChoice choose_rendering(const GraphicsFacts& facts) {
  const auto requested = facts.requested ? lower(*facts.requested) : std::string();
  if (requested == "cpu") return {Painting::cpu, "KESTROVA_RENDERING=cpu"};
  if (requested == "gpu") return {Painting::gpu, "KESTROVA_RENDERING=gpu"};
  std::string note;
  if (!requested.empty() && requested != "auto")
    note = " (KESTROVA_RENDERING=" + *facts.requested + " is not cpu, gpu or auto)";

  if (mesa_true(facts.libgl_always_software)) return {Painting::cpu, "LIBGL_ALWAYS_SOFTWARE makes GL software" + note};
  if (software_gallium(facts.gallium_driver))
    return {Painting::cpu, "GALLIUM_DRIVER=" + *facts.gallium_driver + " makes GL software" + note};
  // Has to come before the search below, whose failure branch calls front(), undefined on an empty
  // list.
  if (facts.render_nodes.empty()) return {Painting::cpu, "no GPU render node, so GL would be software" + note};
  // One hardware node among software ones is enough. A node with an unknown driver counts as
  // hardware, since an empty name is not in the software list.
  const auto hardware = std::find_if(facts.render_nodes.begin(), facts.render_nodes.end(),
                                     [](const RenderNode& node) { return !software_node(node); });
  if (hardware == facts.render_nodes.end())
    return {Painting::cpu, "only software render nodes, first " + describe(facts.render_nodes.front()) + note};
  return {Painting::gpu, "GPU render node " + describe(*hardware) + note};
}

// Integer division: 0 to 5 cores give 2 threads, 8 give 4.
unsigned cpu_painting_threads(unsigned cores) { return std::max(2U, cores / 2); }

GraphicsFacts read_graphics_facts(const std::filesystem::path& dri, const std::filesystem::path& drm_class) {
  namespace fs = std::filesystem;
  GraphicsFacts facts{environment_value("KESTROVA_RENDERING"),
                      environment_value("LIBGL_ALWAYS_SOFTWARE"),
                      environment_value("GALLIUM_DRIVER"),
                      {}};
  std::error_code error;
  // With the error code nothing is thrown here: a missing directory yields no nodes, and an error
  // midway keeps those already found.
  for (fs::directory_iterator it(dri, error), end; !error && it != end; it.increment(error)) {
    auto name = it->path().filename().string();
    if (name.rfind("renderD", 0) != 0) continue;
    // /sys/class/drm/renderD128/device/driver links to the kernel driver.
    std::error_code link_error;
    // Read before the push below moves `name` away. Only the last component of the link's target
    // is kept, as the driver's name.
    const auto driver = fs::read_symlink(drm_class / name / "device" / "driver", link_error);
    facts.render_nodes.push_back({std::move(name), link_error ? std::string() : driver.filename().string()});
  }
  // Directory order is unspecified; sorting makes the node named in the reason the same from run
  // to run.
  std::sort(facts.render_nodes.begin(), facts.render_nodes.end(),
            [](const RenderNode& a, const RenderNode& b) { return a.name < b.name; });
  return facts;
}

}  // namespace kestrova::shell::gtk
