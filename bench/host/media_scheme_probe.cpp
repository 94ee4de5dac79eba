// Whether the web view plays and seeks a video that an application's own URI
// scheme serves, against the same bytes by other roads: a data: URL, and an
// http:// URL when one is given. The scheme answers byte ranges with 206 and
// Content-Range, as a server does. For each road it prints the time to the
// first frame and of one seek, or the media error the element reported.
//
// usage: media_scheme_probe <video.mp4> [http-url-of-the-same-video]

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr const char* scheme = "probe";

// One Probe on main's stack is shared by the scheme handler and the title handler through their
// data pointers. It must outlive gtk_main, which it does because main returns only after the loop
// ends.
struct Probe {
  GBytes* video = nullptr;
  std::vector<std::string> roads;  // video URLs still to try
  // Index into `roads` of the one now playing. The page handed out and the printed result both
  // depend on it, so it moves on only once a result is in.
  std::size_t next = 0;
  int scheme_requests = 0;
  std::vector<std::string> ranges;  // the Range headers that reached the scheme
  WebKitWebView* view = nullptr;
};

// Plays `url` muted, then seeks to 70% of its length; the title says how it went.
std::string document_for(const std::string& url) {
  // The script tag follows the video element, so getElementById finds it. The page and script come
  // from the probe scheme for every road; only the video's source differs.
  return "<!doctype html><html><body><video id=v muted preload=auto src='" + url +
         "'></video><script src='probe://localhost/probe.js'></script></body></html>";
}

// The document title is the only way back to the program: on_title waits for a text that begins
// with "played" or "failed". The listeners are attached before playback, and the seek starts 300
// ms after play() succeeds, so it is timed on a running video.
constexpr const char* probe_script = R"(
const v = document.getElementById('v');
const started = performance.now();
const say = (text) => (document.title = text);
v.addEventListener('error', () => say('failed: media error ' + (v.error ? v.error.code : '?')));
v.addEventListener('loadeddata', () => {
  const first = performance.now() - started;
  v.play().then(() => {
    setTimeout(() => {
      const from = performance.now();
      v.addEventListener('seeked', () =>
        say('played: first frame ' + first.toFixed(0) + ' ms, seek ' + (performance.now() - from).toFixed(0) + ' ms'),
        { once: true });
      v.currentTime = v.duration * 0.7;
    }, 300);
  }, (e) => say('failed: play() ' + e));
});
setTimeout(() => say('failed: nothing within 15 s (readyState ' + v.readyState + ')'), 15000);
)";

// Borrows `bytes`, so the caller still drops its own reference, but takes over `headers`, which
// the caller must not free afterwards.
void answer(WebKitURISchemeRequest* request, GBytes* bytes, const char* type, int status, SoupMessageHeaders* headers) {
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
  webkit_uri_scheme_response_set_content_type(response, type);
  if (headers) webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  auto& probe = *static_cast<Probe*>(data);
  const std::string path = webkit_uri_scheme_request_get_path(request);
  if (path == "/probe.js") {
    // No copy is made: the script's text lives as long as the program.
    GBytes* script = g_bytes_new_static(probe_script, std::char_traits<char>::length(probe_script));
    answer(request, script, "text/javascript", 200, nullptr);
    g_bytes_unref(script);
    return;
  }
  // Any other path gets the page, built at request time from `probe.next`. That is how one fixed
  // address shows a different road on each load.
  if (path != "/video.mp4") {
    const auto text = document_for(probe.roads[probe.next]);
    GBytes* page = g_bytes_new(text.data(), text.size());
    answer(request, page, "text/html", 200, nullptr);
    g_bytes_unref(page);
    return;
  }
  ++probe.scheme_requests;
  gsize size = 0;
  g_bytes_get_data(probe.video, &size);
  SoupMessageHeaders* sent = webkit_uri_scheme_request_get_http_headers(request);
  const char* range = sent ? soup_message_headers_get_one(sent, "Range") : nullptr;
  if (range) probe.ranges.emplace_back(range);
  // Without a usable range the whole video goes out. `last` is inclusive, and main refuses an
  // empty file, so size - 1 cannot wrap.
  gsize first = 0;
  gsize last = size - 1;
  bool partial = false;
  if (range) {
    unsigned long long a = 0;
    unsigned long long b = 0;
    // For a video of 1000 bytes, "bytes=100-199" reads two numbers and gives 100 to 199.
    // "bytes=100-" reads one and runs to 999, as does "bytes=100-5000", whose end lies past the
    // data.
    const int read = std::sscanf(range, "bytes=%llu-%llu", &a, &b);
    if (read >= 1 && a < size) {
      partial = true;
      first = a;
      if (read == 2 && b < size) last = b;
    }
  }
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Accept-Ranges", "bytes");
  if (partial) {
    const auto value = "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" + std::to_string(size);
    soup_message_headers_append(headers, "Content-Range", value.c_str());
  }
  // Shares the video's memory rather than copying it. Both ends count, hence the + 1: 100 to 199
  // is 100 bytes.
  GBytes* part = g_bytes_new_from_bytes(probe.video, first, last - first + 1);
  answer(request, part, "video/mp4", partial ? 206 : 200, headers);
  g_bytes_unref(part);
}

// Expects `probe.next` to be a valid index already. The counters are cleared before the load, so
// they cover this road alone.
void start_next(Probe& probe) {
  probe.scheme_requests = 0;
  probe.ranges.clear();
  webkit_web_view_load_uri(probe.view, "probe://localhost/index.html");
}

std::string road_name(const std::string& url) {
  if (url.rfind("data:", 0) == 0) return "data: URL";
  return url.substr(0, url.find(':')) + "://";
}

void on_title(WebKitWebView* view, GParamSpec*, gpointer data) {
  auto& probe = *static_cast<Probe*>(data);
  const char* title = webkit_web_view_get_title(view);
  // The signal fires on every title change, also when a new load clears the title, so anything but
  // a final result is passed over.
  if (!title || (!g_str_has_prefix(title, "played") && !g_str_has_prefix(title, "failed"))) return;
  std::printf("%-10s %s", road_name(probe.roads[probe.next]).c_str(), title);
  if (probe.roads[probe.next].rfind(scheme, 0) == 0) {
    std::printf(" (%d requests reached the scheme", probe.scheme_requests);
    for (const auto& range : probe.ranges) std::printf(", %s", range.c_str());
    std::printf(")");
  }
  std::printf("\n");
  std::fflush(stdout);
  // Stops at the end of the list before start_next can make the page handler read past it.
  if (++probe.next == probe.roads.size()) {
    gtk_main_quit();
    return;
  }
  start_next(probe);
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  // Checked after gtk_init, which removes the options it knows from argv and lowers argc.
  if (argc < 2) {
    std::fprintf(stderr, "usage: media_scheme_probe <video.mp4> [http-url-of-the-same-video]\n");
    return 2;
  }
  gchar* contents = nullptr;
  gsize size = 0;
  if (!g_file_get_contents(argv[1], &contents, &size, nullptr) || size == 0) {
    std::fprintf(stderr, "media_scheme_probe: cannot read %s\n", argv[1]);
    return 2;
  }
  Probe probe;
  // The GBytes now owns `contents`. The encoding below may still read that pointer because
  // `probe.video` is held until the end of main.
  probe.video = g_bytes_new_take(contents, size);
  probe.roads.push_back(std::string(scheme) + "://localhost/video.mp4");
  gchar* encoded = g_base64_encode(reinterpret_cast<const guchar*>(contents), size);
  probe.roads.push_back(std::string("data:video/mp4;base64,") + encoded);
  g_free(encoded);
  if (argc > 2) probe.roads.emplace_back(argv[2]);

  WebKitWebContext* context = webkit_web_context_new_ephemeral();
  webkit_web_context_register_uri_scheme(context, scheme, &on_scheme_request, &probe, nullptr);
  auto* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 800, 500);
  GtkWidget* view = webkit_web_view_new_with_context(context);
  probe.view = WEBKIT_WEB_VIEW(view);
  g_signal_connect(view, "notify::title", G_CALLBACK(&on_title), &probe);
  gtk_container_add(GTK_CONTAINER(window), view);
  gtk_widget_show_all(window);
  // The version of the library loaded at run time, not of the headers built against.
  std::printf("WebKitGTK %u.%u.%u\n", webkit_get_major_version(), webkit_get_minor_version(),
              webkit_get_micro_version());
  start_next(probe);
  gtk_main();
  g_bytes_unref(probe.video);
  return 0;
}
