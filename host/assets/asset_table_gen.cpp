// kaveno_asset_gen INPUT_DIR OUTPUT_CPP ACCESSOR_NAME [DEPFILE]
//
// Compiles a folder of interface files into a C++ asset table: Brotli bodies,
// a perfect hash over the keys, and the script hashes the content security
// policy needs. The output depends only on the files' paths and bytes, and it
// is rewritten only when it would change, so an unchanged interface never
// triggers a recompile.

#include <brotli/encode.h>
#include <openssl/evp.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "host/assets/asset_table_source.h"
#include "host/assets/perfect_hash_builder.h"
#include "host/assets/script_hash.h"

namespace fs = std::filesystem;
using namespace kaveno::host;

namespace {

struct InputFile {
  std::string key;
  fs::path path;
  std::string bytes;
};

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<InputFile> readTree(const fs::path& root, std::vector<fs::path>& folders) {
  std::vector<InputFile> files;
  folders.push_back(root);
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_directory()) {
      folders.push_back(entry.path());
    } else if (entry.is_regular_file()) {
      files.push_back({"/" + entry.path().lexically_relative(root).generic_string(), entry.path(), {}});
    }
  }
  // Directory order differs between file systems; the output must not.
  std::sort(files.begin(), files.end(), [](const InputFile& a, const InputFile& b) { return a.key < b.key; });
  std::sort(folders.begin(), folders.end());
  for (InputFile& file : files) file.bytes = readFile(file.path);
  return files;
}

// The generator's own bytes, so a rebuilt generator never trusts an output
// its previous version wrote. Empty when unreadable: then nothing is reused.
std::string generatorImage(const char* argv0) {
  std::error_code error;
  fs::path self = fs::read_symlink("/proc/self/exe", error);
  if (error) self = argv0;
  std::ifstream in(self, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Everything the output depends on, for skipping the slow Brotli pass when
// nothing changed.
std::string fingerprint(const std::vector<InputFile>& files, std::string_view accessor, std::string_view generator) {
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  EVP_DigestInit_ex(context, EVP_sha256(), nullptr);
  const auto feed = [&](std::string_view text) {
    const std::string framed = std::to_string(text.size()) + ":";
    EVP_DigestUpdate(context, framed.data(), framed.size());
    EVP_DigestUpdate(context, text.data(), text.size());
  };
  feed(generator);
  feed(accessor);
  for (const InputFile& file : files) {
    feed(file.key);
    feed(file.bytes);
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(context, digest, &length);
  EVP_MD_CTX_free(context);
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02x", digest[i]);
    hex += pair;
  }
  return hex;
}

bool hasExtension(std::string_view key, std::initializer_list<std::string_view> extensions) {
  return std::any_of(extensions.begin(), extensions.end(),
                     [&](std::string_view e) { return key.ends_with(e); });
}

BrotliEncoderMode modeFor(std::string_view key) {
  if (hasExtension(key, {".woff2", ".woff", ".ttf", ".otf"})) return BROTLI_MODE_FONT;
  if (hasExtension(key, {".html", ".js", ".mjs", ".css", ".json", ".svg", ".txt", ".webmanifest", ".map", ".csv"})) {
    return BROTLI_MODE_TEXT;
  }
  return BROTLI_MODE_GENERIC;
}

std::optional<std::string> compress(const InputFile& file) {
  std::string out(std::max<std::size_t>(BrotliEncoderMaxCompressedSize(file.bytes.size()), 64), '\0');
  std::size_t outSize = out.size();
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_MAX_WINDOW_BITS, modeFor(file.key), file.bytes.size(),
                             reinterpret_cast<const std::uint8_t*>(file.bytes.data()), &outSize,
                             reinterpret_cast<std::uint8_t*>(out.data()))) {
    return std::nullopt;
  }
  out.resize(outSize);
  return out;
}

// Quality 11 is slow; the files are independent, so use every core.
std::vector<TableEntry> compressAll(const std::vector<InputFile>& files) {
  std::vector<TableEntry> entries(files.size());
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  {
    std::vector<std::jthread> workers;
    const unsigned count = std::max(1u, std::thread::hardware_concurrency());
    for (unsigned w = 0; w < count; ++w) {
      workers.emplace_back([&] {
        for (std::size_t i = next++; i < files.size(); i = next++) {
          std::optional<std::string> body = compress(files[i]);
          if (!body) {
            failed = true;
            return;
          }
          entries[i] = {files[i].key, std::move(*body), files[i].bytes.size()};
        }
      });
    }
  }
  if (failed) throw std::runtime_error("Brotli compression failed");
  return entries;
}

void addUnique(std::vector<std::string>& list, std::string value) {
  if (std::find(list.begin(), list.end(), value) == list.end()) list.push_back(std::move(value));
}

TableSource buildTable(const std::vector<InputFile>& files, std::string accessor) {
  TableSource table{std::move(accessor), compressAll(files), {}, {}, {}};
  std::vector<std::string_view> keys;
  for (const InputFile& file : files) keys.push_back(file.key);
  std::optional<PerfectHash> hash = buildPerfectHash(keys);
  if (!hash) throw std::runtime_error("no perfect hash found for " + std::to_string(keys.size()) + " keys");
  table.hash = std::move(*hash);

  for (const InputFile& file : files) {
    if (file.key.ends_with(".js")) addUnique(table.scriptHashes, scriptHashSource(file.bytes));
    if (file.key.ends_with(".html")) {
      std::vector<std::string> hashes;
      for (std::string_view script : inlineScripts(file.bytes)) addUnique(hashes, scriptHashSource(script));
      if (!hashes.empty()) table.pages.push_back({file.key, std::move(hashes)});
    }
  }
  return table;
}

// Written through a temporary file so a reader never sees half a table.
void writeIfChanged(const fs::path& path, const std::string& content) {
  if (fs::exists(path) && readFile(path) == content) return;
  if (path.has_parent_path()) fs::create_directories(path.parent_path());
  const fs::path temporary = path.string() + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out.flush()) throw std::runtime_error("cannot write " + temporary.string());
  }
  fs::rename(temporary, path);
}

std::string depfileEscape(const std::string& path) {
  std::string out;
  for (const char c : path) {
    if (c == ' ' || c == '#' || c == '\\') out += '\\';
    if (c == '$') out += '$';
    out += c;
  }
  return out;
}

// Lists every file and folder read, so the build reruns the generator when a
// file changes, appears or disappears.
void writeDepfile(const fs::path& depfile, const fs::path& output, const std::vector<InputFile>& files,
                  const std::vector<fs::path>& folders) {
  std::string text = depfileEscape(fs::absolute(output).generic_string()) + ":";
  for (const fs::path& folder : folders) text += " \\\n  " + depfileEscape(fs::absolute(folder).generic_string());
  for (const InputFile& file : files) text += " \\\n  " + depfileEscape(fs::absolute(file.path).generic_string());
  writeIfChanged(depfile, text + "\n");
}

bool isIdentifier(std::string_view name) {
  const auto letter = [](char c) { return c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  return !name.empty() && letter(name[0]) &&
         std::all_of(name.begin(), name.end(), [&](char c) { return letter(c) || (c >= '0' && c <= '9'); });
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) {
    std::cerr << "usage: kaveno_asset_gen INPUT_DIR OUTPUT_CPP ACCESSOR_NAME [DEPFILE]\n";
    return 2;
  }
  const fs::path input = argv[1];
  const fs::path output = argv[2];
  const std::string accessor = argv[3];
  if (!isIdentifier(accessor)) {
    std::cerr << "kaveno_asset_gen: accessor must be a C++ identifier: " << accessor << "\n";
    return 2;
  }
  try {
    if (!fs::is_directory(input)) throw std::runtime_error("not a folder: " + input.string());
    std::vector<fs::path> folders;
    const std::vector<InputFile> files = readTree(input, folders);
    if (argc == 5) writeDepfile(argv[4], output, files, folders);
    // Kept beside the output rather than in it, so the table's text depends on
    // the input files alone.
    const fs::path stamp = output.string() + ".inputs";
    const std::string generator = generatorImage(argv[0]);
    const std::string inputs = fingerprint(files, accessor, generator);
    if (!generator.empty() && fs::exists(output) && fs::exists(stamp) && readFile(stamp) == inputs) return 0;
    writeIfChanged(output, renderTableSource(buildTable(files, accessor)));
    writeIfChanged(stamp, inputs);
  } catch (const std::exception& e) {
    std::cerr << "kaveno_asset_gen: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
