#pragma once

// How the web view paints: on the CPU, or through OpenGL on the GPU. Without
// a GPU, WebKit's GL path runs on Mesa's software rasteriser, which is slower
// than rasterising on the CPU; with a real GPU the GL path is the fast one. The choice is made once at start-up
// from facts that cost next to nothing to gather: no GL context is created
// (an EGL display alone takes 0.1-1 s to set up on a software renderer).
// No GTK or WebKit type appears here.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kestrova::shell::gtk {

// A DRM render node (/dev/dri/renderD128) and the kernel driver behind it.
struct RenderNode {
  std::string name;
  std::string kernel_driver;  // empty when unknown
};

struct GraphicsFacts {
  std::optional<std::string> requested;              // KESTROVA_RENDERING
  std::optional<std::string> libgl_always_software;  // LIBGL_ALWAYS_SOFTWARE
  std::optional<std::string> gallium_driver;         // GALLIUM_DRIVER
  std::vector<RenderNode> render_nodes;
};

enum class Painting { cpu, gpu };

struct RenderingChoice {
  Painting painting;
  std::string reason;  // one line, for the debug log
};

// Pure: KESTROVA_RENDERING=cpu|gpu wins; otherwise ("auto", unset, or a value
// it does not know) the CPU is chosen when GL could only be software.
RenderingChoice choose_rendering(const GraphicsFacts& facts);

// How many threads rasterise the page's tiles when painting on the CPU, for a
// machine with `cores` cores: half of them, and never fewer than two. With a
// single painting thread a repaint of the whole grid on a two-core machine
// takes half as long again as with two.
unsigned cpu_painting_threads(unsigned cores);

// The environment and the render nodes under `dri`, with their drivers read
// from `drm_class` (sysfs).
GraphicsFacts read_graphics_facts(const std::filesystem::path& dri = "/dev/dri",
                                  const std::filesystem::path& drm_class = "/sys/class/drm");

}  // namespace kestrova::shell::gtk
