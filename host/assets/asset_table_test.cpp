/*
 * Tests the asset table against its fixtures and the perfect-hash builder directly. The generated
 * test table must hold each fixture file under its path, with a Brotli body that decodes to the
 * fixture's bytes. It must return nothing for near-miss keys and list the hash of each script.
 * Further tests build hashes over synthetic keys to check unique slots, a repeatable result,
 * refusal of duplicate keys, and the empty table.
 */
#include "host/assets/asset_table.h"

#include <brotli/decode.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "host/assets/asset_fixture.h"
#include "host/assets/perfect_hash_builder.h"
#include "host/assets/test_assets.h"

namespace kaveno::host {
namespace {

std::string decodeBody(const Asset& asset) {
  // The buffer is sized to the recorded decoded length, so a body that decodes longer than
  // asset.size makes the decoder fail the EXPECT rather than pass silently.
  std::string body(asset.size, '\0');
  std::size_t decoded = body.size();
  const BrotliDecoderResult result = BrotliDecoderDecompress(asset.body.size(), asset.body.data(), &decoded,
                                                             reinterpret_cast<std::uint8_t*>(body.data()));
  EXPECT_EQ(result, BROTLI_DECODER_RESULT_SUCCESS) << asset.key;
  // Trims to the bytes actually written, so a shorter decode shows up as a content mismatch.
  body.resize(decoded);
  return body;
}

TEST(AssetTable, HoldsEveryFixtureFileCompressedUnderItsPath) {
  const AssetTable& table = testAssets();
  const std::vector<std::string> keys = fixture::fixtureKeys();
  // Checking the count first makes an asset that is absent from fixtureKeys fail too.
  ASSERT_EQ(table.assets.size(), keys.size());
  for (const std::string& key : keys) {
    const Asset* asset = table.find(key);
    ASSERT_NE(asset, nullptr) << key;
    EXPECT_EQ(asset->key, key);
    EXPECT_EQ(decodeBody(*asset), fixture::readFixture(key)) << key;
  }
}

TEST(AssetTable, MissesEveryKeyThatIsNotExactlyAFixturePath) {
  const AssetTable& table = testAssets();
  const std::vector<std::string> keys = fixture::fixtureKeys();
  const std::set<std::string> keySet(keys.begin(), keys.end());
  // Near misses: no leading slash, other case, truncated or extended names, a doubled slash, bare
  // folders and the empty key.
  for (const std::string_view missing :
       {"", "/", "index.html", "/Index.html", "/index.htm", "/index.html/", "/index.html ", "//index.html",
        "/assets/missing-123.js", "/assets", "/pos", "/customers/12"}) {
    EXPECT_EQ(table.find(missing), nullptr) << missing;
  }
  // Every key with any one character changed.
  for (const std::string& key : keys) {
    for (std::size_t i = 0; i < key.size(); ++i) {
      std::string changed = key;
      // Flipping the lowest bit changes one character, e.g. '/' (0x2F) becomes '.' (0x2E), so
      // "/index.html" is probed as ".index.html".
      changed[i] = static_cast<char>(changed[i] ^ 0x01);
      // Skipped when the altered string is itself a real key, which must be found.
      if (keySet.contains(changed)) continue;
      EXPECT_EQ(table.find(changed), nullptr) << changed;
    }
  }
}

TEST(AssetTable, ListsTheHashOfEveryScriptFile) {
  std::set<std::string> expected;
  for (const std::string& key : fixture::fixtureKeys()) {
    if (key.ends_with(".js")) expected.insert(fixture::sha256Source(fixture::readFixture(key)));
  }
  // Without this guard, two empty sets would compare equal and the test would pass with no scripts
  // at all.
  ASSERT_FALSE(expected.empty());
  const std::set<std::string> listed(testAssets().scriptHashes.begin(), testAssets().scriptHashes.end());
  EXPECT_EQ(listed, expected);
}

TEST(AssetTable, HashesEachPageInlineScriptOverItsExactText) {
  struct Case {
    std::string_view page;
    // Also covers a non-HTML key and a page that is not in the table, both of which must yield an
    // empty span.
    std::string_view openingTag;  // empty: the page has no inline script
  };
  for (const Case& c : {Case{"/index.html", "<script>"}, Case{"/oauth-callback.html", "<script>"},
                        Case{"/reports/print.html", "<script nonce=\"__KAVENO_NONCE__\">"},
                        Case{"/help/index.html", ""}, Case{"/assets/index.js", ""}, Case{"/missing.html", ""}}) {
    const std::span<const std::string_view> hashes = testAssets().inlineScriptHashes(c.page);
    if (c.openingTag.empty()) {
      EXPECT_TRUE(hashes.empty()) << c.page;
      continue;
    }
    const std::string page = fixture::readFixture(c.page);
    // The hash must cover exactly the text between the opening tag and "</script>". On the nonce
    // page, the attribute stays outside the hashed text.
    const std::string_view text = fixture::elementText(page, c.openingTag, "</script>");
    ASSERT_FALSE(text.empty()) << c.page;
    ASSERT_EQ(hashes.size(), 1u) << c.page;
    EXPECT_EQ(hashes[0], fixture::sha256Source(text)) << c.page;
  }
}

// The generator's search over a key set far larger than the interface's.
TEST(AssetTable, PerfectHashGivesEveryKeyItsOwnSlot) {
  std::vector<std::string> names;
  for (int i = 0; i < 5000; ++i) {
    // Worked keys: i=0 gives "/assets/page-0.js" and i=1 gives "/assets/page-7919.css".
    names.push_back("/assets/page-" + std::to_string(i * 7919 % 100003) + (i % 3 == 0 ? ".js" : ".css"));
  }
  // Edge keys: the root path and the empty string must also get a slot.
  names.push_back("/");
  names.push_back("");
  const std::vector<std::string_view> keys(names.begin(), names.end());

  const std::optional<PerfectHash> hash = buildPerfectHash(keys);
  ASSERT_TRUE(hash.has_value());
  std::vector<Asset> slots(keys.size());
  std::vector<bool> used(keys.size(), false);
  for (std::size_t i = 0; i < keys.size(); ++i) {
    // Each slot must be in range and taken once, so the slots are a permutation of the key
    // indexes.
    ASSERT_LT(hash->slots[i], keys.size());
    ASSERT_FALSE(used[hash->slots[i]]) << "two keys in slot " << hash->slots[i];
    used[hash->slots[i]] = true;
    // Places each key at its slot, the layout AssetTable::find expects; the bodies stay empty.
    slots[hash->slots[i]].key = keys[i];
  }
  const AssetTable table{.assets = slots, .displacements = hash->displacements, .seed = hash->seed};
  for (std::string_view key : keys) {
    const Asset* asset = table.find(key);
    ASSERT_NE(asset, nullptr) << key;
    EXPECT_EQ(asset->key, key);
  }
  // An extended and a truncated real key must both miss.
  EXPECT_EQ(table.find("/assets/page-1.jsx"), nullptr);
  EXPECT_EQ(table.find("/assets/page-0.j"), nullptr);

  // A second build over the same keys must settle on the same seed and displacements.
  const std::optional<PerfectHash> again = buildPerfectHash(keys);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->seed, hash->seed);
  EXPECT_EQ(again->displacements, hash->displacements);
}

TEST(AssetTable, PerfectHashRefusesRepeatedKeys) {
  const std::vector<std::string_view> keys = {"/a.js", "/b.js", "/a.js"};
  // "/a.js" appears twice, so no hash may be returned.
  EXPECT_FALSE(buildPerfectHash(keys).has_value());
}

TEST(AssetTable, EmptyTableFindsNothing) {
  // An empty key set still yields a hash. Both the generated empty table and a default AssetTable
  // with empty spans must find nothing.
  const std::optional<PerfectHash> hash = buildPerfectHash({});
  ASSERT_TRUE(hash.has_value());
  const AssetTable table{.assets = {}, .displacements = hash->displacements, .seed = hash->seed};
  EXPECT_EQ(table.find("/index.html"), nullptr);
  EXPECT_EQ(AssetTable{}.find(""), nullptr);
}

}  // namespace
}  // namespace kaveno::host
