#pragma once

// The sample server's catalogue: one JSON file describing media files,
// identities, faces, traces and searchable segments, plus the media files it
// names, all inside one directory.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/json/object.hpp>

#include "common/expected.hpp"
#include "synthetic.hpp"

namespace kestrova::sample {

struct MediaFile {
  std::string uuid;
  std::string name;
  std::string modified_time;
  bool registered = false;
  std::filesystem::path media;      // absolute, inside the catalogue directory
  std::filesystem::path thumbnail;  // absolute, inside the catalogue directory; may be empty
};

struct Identity {
  std::string uuid;
  std::string name;
};

struct Segment {
  std::string file_uuid;
  double start_time = 0;
  double end_time = 0;
  std::string summary;
};

struct Catalogue {
  std::filesystem::path root;
  std::vector<MediaFile> files;
  std::vector<Identity> identities;
  // Faces and traces are served as written in the catalogue, less their
  // identity_uuid, which is kept here to select them.
  std::vector<std::pair<std::string, boost::json::object>> faces;
  std::vector<std::pair<std::string, boost::json::object>> traces;
  std::vector<Segment> segments;
  // With a synthetic library, the files listed are its own and `files` only
  // lends them media: a video of the catalogue to every synthetic video, a
  // photo to everything else.
  std::shared_ptr<const SyntheticLibrary> synthetic;

  const MediaFile* find_file(std::string_view uuid) const;
  const Identity* find_identity(std::string_view uuid) const;
};

// Reads DIR/catalogue.json. Media paths must be relative and stay inside DIR;
// anything else is refused when loading, so no request can ever reach a file
// outside it.
Expected<Catalogue> load_catalogue(const std::filesystem::path& dir);

// Size of the file on disk now, or 0 when it is missing.
std::uint64_t size_on_disk(const std::filesystem::path& path);

}  // namespace kestrova::sample
