#include "recognition/model_store.hpp"

#include "common/paths.hpp"
#include "platform/environment.hpp"
#include "platform/files.hpp"
#include "platform/http_get.hpp"
#include "platform/random.hpp"
#include "platform/sha256.hpp"

#include <algorithm>
#include <array>
#include <fstream>
#include <span>
#include <vector>

namespace tovik::recognition {

namespace {

namespace fs = std::filesystem;

constexpr int kMaxRedirects = 10;

struct HubFile {
  const char *name;
  bool required;
};

// model.bin last: its arrival is what makes the model ready.
constexpr std::array<HubFile, 6> kHubFiles = {{{"config.json", false},
                                               {"preprocessor_config.json", false},
                                               {"tokenizer.json", false},
                                               {"vocabulary.txt", false},
                                               {"vocabulary.json", false},
                                               {"model.bin", true}}};

// Names from the hub become file names: only plain characters, never a path.
bool safeName(std::string_view s) {
  return !s.empty() && s.size() <= 128 && std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '_';
  });
}

std::string cleanEtag(std::string etag) {
  if (etag.rfind("W/", 0) == 0) {
    etag.erase(0, 2);
  }
  etag.erase(std::remove(etag.begin(), etag.end(), '"'), etag.end());
  return etag;
}

std::optional<std::uint64_t> parseSize(const std::string &text) {
  if (text.empty() || text.size() > 19 ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  return std::stoull(text);
}

Result<std::string> fileSha256(const fs::path &file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    return Error{"cannot read " + file.filename().string()};
  }
  platform::Sha256 digest;
  std::vector<char> buffer(std::size_t{1} << 16U);
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    const auto got = static_cast<std::size_t>(in.gcount());
    digest.update(std::as_bytes(std::span<const char>(buffer.data(), got)));
  }
  if (in.bad()) {
    return Error{"cannot read " + file.filename().string()};
  }
  const auto value = digest.finish();
  return platform::toLowerHex(value);
}

struct Fetched {
  bool found = false;
  std::string commit;
  std::string etag;
};

// The whole file's size as an answer gives it: the hub's own header, else the total of a
// partial answer's Content-Range ("bytes N-M/T"), else the length of a whole answer.
std::optional<std::uint64_t> announcedSize(const platform::HttpResponse &r) {
  if (auto linked = parseSize(r.header("x-linked-size"))) {
    return linked;
  }
  if (r.status == 206) {
    const std::string range = r.header("content-range");
    const auto slash = range.rfind('/');
    return slash == std::string::npos ? std::nullopt : parseSize(range.substr(slash + 1));
  }
  return parseSize(r.header("content-length"));
}

bool isSha256Hex(std::string_view s) {
  return s.size() == 64 &&
         std::all_of(s.begin(), s.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// GETs one file of the repository into `temporary`, following redirects; the hub's
// metadata comes from the first answer, the size from wherever it was announced. With
// `resume`, bytes already in `temporary` are kept and only the rest is asked for.
Result<Fetched> fetch(const std::string &endpoint, const std::string &repository, const std::string &file,
                      const fs::path &temporary, const DownloadProgress &progress, bool resume) {
  const std::string start = endpoint + "/" + repository + "/resolve/main/" + file;
  std::string url = start;
  Fetched out;
  std::optional<std::uint64_t> announced;
  platform::HttpGetOptions options;
  if (resume) {
    std::error_code ec;
    const auto kept = fs::is_regular_file(temporary, ec) ? fs::file_size(temporary, ec) : 0;
    options.resumeFrom = ec ? 0 : kept;
  }
  if (progress) {
    options.onProgress = [&](const platform::HttpResponse &partial) {
      const auto total = announced ? announced : announcedSize(partial);
      progress(file, partial.bodyBytes, total.value_or(0));
    };
  }
  bool startedOver = false;
  for (int hop = 0; hop <= kMaxRedirects; ++hop) {
    auto response = platform::httpGet(url, temporary, options);
    if (!response) {
      return response.error();
    }
    const auto &r = response.value();
    // A kept file as long as the whole (or longer): nothing left to resume, so the file
    // is fetched anew, once.
    if (r.status == 416 && options.resumeFrom > 0 && !startedOver) {
      std::error_code ignored;
      fs::remove(temporary, ignored);
      options.resumeFrom = 0;
      startedOver = true;
      url = start;
      out = {};
      announced.reset();
      hop = -1;
      continue;
    }
    if (out.commit.empty()) {
      out.commit = r.header("x-repo-commit");
    }
    if (out.etag.empty()) {
      out.etag = cleanEtag(r.header("x-linked-etag"));
    }
    if (!announced) {
      announced = parseSize(r.header("x-linked-size"));
    }
    if (r.status >= 300 && r.status < 400) {
      const std::string location = r.header("location");
      if (location.empty()) {
        return Error{"download of " + file + " was redirected nowhere"};
      }
      url = platform::resolveLocation(url, location);
      continue;
    }
    if (r.status == 404) {
      return out;
    }
    if (r.status < 200 || r.status >= 300) {
      return Error{"download of " + file + " failed with http status " + std::to_string(r.status)};
    }
    if (out.etag.empty()) {
      out.etag = cleanEtag(r.header("etag"));
    }
    if (!announced) {
      announced = announcedSize(r);
    }
    if (!announced) {
      return Error{"download of " + file + " did not announce its size"};
    }
    if (r.bodyBytes != *announced) {
      return Error{"download of " + file + " is incomplete: " + std::to_string(r.bodyBytes) + " of " +
                   std::to_string(*announced) + " bytes"};
    }
    if (!safeName(out.commit)) {
      return Error{"download of " + file + " came without a usable revision"};
    }
    if (!safeName(out.etag)) {
      return Error{"download of " + file + " came without a usable etag"};
    }
    // The hub names a large file by its SHA-256: a resumed or damaged copy shows here.
    if (isSha256Hex(out.etag)) {
      auto digest = fileSha256(temporary);
      if (!digest) {
        return digest.error();
      }
      if (digest.value() != out.etag) {
        std::error_code ignored;
        fs::remove(temporary, ignored);
        return Error{"download of " + file + " does not match the digest the hub published"};
      }
    }
    out.found = true;
    return out;
  }
  return Error{"download of " + file + " was redirected too often"};
}

// A relative link as the hub's clients make it; a copy where links are not allowed
// (Windows without the privilege to create them).
Status placeInSnapshot(const fs::path &blob, const fs::path &target) {
  std::error_code ec;
  fs::remove(target, ec);
  fs::create_symlink(fs::path("..") / ".." / "blobs" / blob.filename(), target, ec);
  if (ec) {
    ec.clear();
    fs::copy_file(blob, target, fs::copy_options::overwrite_existing, ec);
  }
  if (ec) {
    return Error{"cannot place " + target.filename().string() + " in the model folder: " + ec.message()};
  }
  return {};
}

} // namespace

std::string modelRepository(std::string_view name) {
  return "Systran/faster-whisper-" + std::string(name);
}

fs::path modelFolder(const fs::path &root, std::string_view name) {
  return root / pathFromUtf8("models--Systran--faster-whisper-" + std::string(name));
}

std::optional<fs::path> findReadyModel(const fs::path &folder) {
  std::error_code ec;
  fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (it->path().filename() == "model.bin") {
      std::error_code sizeError;
      const auto size = fs::file_size(it->path(), sizeError); // follows the snapshot's link
      if (!sizeError && size > kReadyModelBytes) {
        return it->path();
      }
    }
  }
  return std::nullopt;
}

std::optional<fs::path> readySnapshot(const fs::path &root, std::string_view name) {
  const fs::path folder = modelFolder(root, name);
  auto ref = platform::readFilePrefix(folder / "refs" / "main", 256);
  if (ref) {
    std::string revision = ref.value();
    revision.erase(
        std::remove_if(revision.begin(), revision.end(), [](char c) { return c == '\n' || c == '\r' || c == ' '; }),
        revision.end());
    if (safeName(revision)) {
      const fs::path snapshot = folder / "snapshots" / revision;
      if (findReadyModel(snapshot)) {
        return snapshot;
      }
    }
  }
  if (auto model = findReadyModel(folder)) {
    return model->parent_path();
  }
  return std::nullopt;
}

std::string hubEndpoint() {
  auto endpoint = platform::environmentVariable("HF_ENDPOINT");
  std::string value = endpoint && !endpoint->empty() ? *endpoint : "https://huggingface.co";
  while (!value.empty() && value.back() == '/') {
    value.pop_back();
  }
  return value;
}

std::string hubOrigin(std::string_view endpoint) {
  const auto scheme = endpoint.find("://");
  if (scheme == std::string_view::npos) {
    return "the model hub";
  }
  std::string_view rest = endpoint.substr(scheme + 3);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (const auto at = rest.rfind('@'); at != std::string_view::npos) {
    rest.remove_prefix(at + 1);
  }
  return std::string(endpoint.substr(0, scheme + 3)) + std::string(rest);
}

Result<fs::path> downloadModel(const fs::path &root, std::string_view name, const std::string &endpoint,
                               const DownloadProgress &progress, bool resume) {
  const fs::path folder = modelFolder(root, name);
  const fs::path blobs = folder / "blobs";
  std::error_code ec;
  fs::create_directories(blobs, ec);
  if (ec) {
    return Error{"cannot create the model folder: " + ec.message()};
  }
  const std::string repository = modelRepository(name);
  std::string commit;
  bool haveVocabulary = false;
  for (const HubFile &file : kHubFiles) {
    if (std::string_view(file.name) == "vocabulary.json" && haveVocabulary) {
      continue;
    }
    const fs::path temporary =
        blobs / pathFromUtf8(resume ? std::string(file.name) + std::string(kPartialSuffix)
                                    : std::string(file.name) + "." + platform::randomHex(8) + ".incomplete");
    auto fetched = fetch(endpoint, repository, file.name, temporary, progress, resume);
    const auto dropTemporary = [&temporary] {
      std::error_code ignored;
      fs::remove(temporary, ignored);
    };
    if (!fetched) {
      if (!resume) {
        dropTemporary();
      }
      return fetched.error().wrap("cannot download model " + std::string(name));
    }
    if (!fetched->found) {
      dropTemporary();
      if (file.required) {
        return Error{"cannot download model " + std::string(name) + ": the hub has no " + file.name};
      }
      continue;
    }
    if (commit.empty()) {
      commit = fetched->commit;
    }
    const fs::path blob = blobs / pathFromUtf8(fetched->etag);
    fs::rename(temporary, blob, ec);
    if (ec) {
      dropTemporary();
      return Error{"cannot store " + std::string(file.name) + ": " + ec.message()};
    }
    const fs::path snapshot = folder / "snapshots" / pathFromUtf8(commit);
    fs::create_directories(snapshot, ec);
    if (ec) {
      return Error{"cannot create the model snapshot: " + ec.message()};
    }
    if (auto st = placeInSnapshot(blob, snapshot / file.name); !st) {
      return st.error();
    }
    if (std::string_view(file.name).rfind("vocabulary", 0) == 0) {
      haveVocabulary = true;
    }
  }
  if (!haveVocabulary) {
    return Error{"cannot download model " + std::string(name) + ": the hub has no vocabulary"};
  }
  fs::create_directories(folder / "refs", ec);
  if (auto st = platform::replaceFileAtomically(folder / "refs" / "main", ".main-", commit); !st) {
    return st.error().wrap("cannot record the model revision");
  }
  const fs::path snapshot = folder / "snapshots" / pathFromUtf8(commit);
  if (!findReadyModel(snapshot)) {
    return Error{"downloaded model " + std::string(name) + " is not a usable model (model.bin too small)"};
  }
  return snapshot;
}

Result<fs::path> prepareModel(const fs::path &root, std::string_view name) {
  if (auto snapshot = readySnapshot(root, name)) {
    return *snapshot;
  }
  return downloadModel(root, name, hubEndpoint());
}

} // namespace tovik::recognition
