/*
 * End-to-end tests of the image service against a running CloudEnvironment. Uploads are sent as
 * multipart bodies with a fixed boundary, and the answers are checked for status, URL shape and
 * stored bytes. Follow-up GET, DELETE and storage listing requests then check who may read, delete
 * and list. shopA creates one confirmed account and tenant on first use and shares them, so tests
 * that use it see each other's uploads. The last test calls multipartField and safeFileName
 * directly, with no server.
 */
#include "cloud/image_service.h"
#include "cloud/testing/cloud_environment.h"

#include <gtest/gtest.h>

#include <set>

namespace kaveno::cloud {
namespace {

using nlohmann::json;
using testing::CloudEnvironment;

// The same boundary goes into the Content-Type header sent by upload() and into every body built
// by form().
const std::string kBoundary = "----kavenoBoundary7MA4YWxk";

// A PNG signature followed by bytes that include CR, LF, NUL and a fake
// boundary prefix, so a parser that stops early or trims would corrupt it.
std::string pngBytes() {
  // Explicit lengths are needed because these literals contain NUL bytes that would otherwise end
  // them.
  std::string b("\x89PNG\r\n\x1a\n", 8);
  b += std::string("\0\r\n--\r\n\xff\xfe body", 15);
  // Casting 0..299 to char walks through every byte value and wraps round for the last 44.
  for (int i = 0; i < 300; ++i) b.push_back(static_cast<char>(i));
  return b;
}

std::string form(const std::string& fileName, const std::string& type, const std::string& bytes) {
  // A text field named "note" comes first, so the service must pick the file part by name, not by
  // position.
  return "--" + kBoundary + "\r\nContent-Disposition: form-data; name=\"note\"\r\n\r\nnot the file\r\n" +
         "--" + kBoundary + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" + fileName +
         "\"\r\nContent-Type: " + type + "\r\n\r\n" + bytes + "\r\n--" + kBoundary + "--\r\n";
}

// The desktop program sends only the bearer token to this service.
testing::HttpClient imageClient(const std::string& bearer) {
  auto c = CloudEnvironment::client(bearer);
  c.setApiKey("");
  return c;
}

testing::Reply upload(testing::HttpClient& c, const std::string& body) {
  return c.send("POST", "/upload", body, {{"Content-Type", "multipart/form-data; boundary=" + kBoundary}});
}

// "http://host:port/images/..." → "/images/..."
std::string pathOf(const std::string& url) { return url.substr(url.find("/images/")); }

struct Shop {
  testing::Account owner;
  std::string tenant;
};

const Shop& shopA() {
  // A function-local static, so the account and tenant are created once and reused by every later
  // test in this binary.
  static Shop s = [] {
    Shop x{CloudEnvironment::confirmedAccount("images.a@example.com"), {}};
    x.tenant = CloudEnvironment::createTenant(x.owner, "images a");
    return x;
  }();
  return s;
}

TEST(Images, UploadAnswersAUrlThatServesTheSameBytesPublicly) {
  const auto& s = shopA();
  auto c = imageClient(s.owner.accessToken);
  // The name mixes a Windows path, Arabic letters and "../" segments. Only "x.png" after the last
  // slash survives safeFileName, so the stored segment ends in ".png".
  auto r = upload(c, form("C:\\photos\\قهوة ../../x.png", "image/png", pngBytes()));
  ASSERT_EQ(r.status, 200) << r.body;
  std::string url = r.json()["url"];
  // origin() answers https only when x-forwarded-proto is "https", and this request expects plain
  // http.
  EXPECT_EQ(url.rfind("http://", 0), 0u) << url;
  std::string path = pathOf(url);
  // Stored under the caller's tenant, with a single safe file segment.
  ASSERT_EQ(path.rfind("/images/" + s.tenant + "/", 0), 0u) << path;
  // Skips "/images/" (8 characters), the tenant id and its slash, leaving just the file segment.
  std::string file = path.substr(8 + s.tenant.size() + 1);
  EXPECT_EQ(file.find('/'), std::string::npos) << file;
  EXPECT_EQ(file.find(".."), std::string::npos) << file;
  EXPECT_EQ(file.substr(file.size() - 4), ".png");

  // Anyone may read it: no token, no API key.
  auto got = imageClient("").send("GET", path);
  ASSERT_EQ(got.status, 200) << got.body;
  EXPECT_EQ(got.headers["Content-Type"], "image/png");
  // The body must come back byte for byte, including the embedded CR, LF, NUL and fake boundary.
  EXPECT_EQ(got.body, pngBytes());
}

TEST(Images, OnlyMembersOfTheImagesTenantMayDeleteIt) {
  const auto& s = shopA();
  auto c = imageClient(s.owner.accessToken);
  std::string jpeg = std::string("\xFF\xD8\xFF\xE0", 4) + "jpeg body";
  auto r = upload(c, form("shelf.jpg", "image/jpeg", jpeg));
  ASSERT_EQ(r.status, 200) << r.body;
  std::string path = pathOf(r.json()["url"]);

  auto other = CloudEnvironment::confirmedAccount("images.b@example.com");
  CloudEnvironment::createTenant(other, "images b");
  // A signed-in member of another tenant reaches the membership query and gets 403. The anonymous
  // caller below is stopped at 401 before any query.
  auto refused = imageClient(other.accessToken).send("DELETE", path);
  EXPECT_EQ(refused.status, 403) << refused.body;
  auto anonymous = imageClient("").send("DELETE", path);
  EXPECT_EQ(anonymous.status, 401) << anonymous.body;
  // Both refused deletes left the image readable.
  EXPECT_EQ(imageClient("").send("GET", path).body, jpeg);

  auto deleted = c.send("DELETE", path);
  EXPECT_EQ(deleted.status, 200) << deleted.body;
  EXPECT_EQ(imageClient("").send("GET", path).status, 404);
}

// Pictures are public by URL, yet a listing must not reveal other shops'
// pictures: each caller lists only its own tenant's paths.
TEST(Images, ListingShowsOnlyTheCallersOwnTenant) {
  const auto& a = shopA();
  auto other = CloudEnvironment::confirmedAccount("images.list.b@example.com");
  std::string tenantB = CloudEnvironment::createTenant(other, "images list b");
  std::string jpeg = std::string("\xFF\xD8\xFF\xE0", 4) + "listed";
  auto clientA = imageClient(a.owner.accessToken);
  auto clientB = imageClient(other.accessToken);
  ASSERT_EQ(upload(clientA, form("a.jpg", "image/jpeg", jpeg)).status, 200);
  auto uploadedB = upload(clientB, form("b.jpg", "image/jpeg", jpeg));
  ASSERT_EQ(uploadedB.status, 200);
  std::string pathB = pathOf(uploadedB.json()["url"]);
  std::string fileB = pathB.substr(8 + tenantB.size() + 1);

  // Collects each listing entry's "name" into a set, so the order of the reply does not matter.
  auto names = [](const testing::Reply& r) {
    std::set<std::string> out;
    for (const auto& e : r.json()) out.insert(e["name"].get<std::string>());
    return out;
  };
  // At the root b sees only its own tenant folder. Inside the other tenant's folder either owner
  // sees nothing, and b's own folder shows b's file.
  struct Case {
    std::string who;
    const testing::Account* account;
    std::string prefix;
    std::vector<std::string> expected;
  } cases[] = {
      {"b at the root", &other, "", {tenantB}},
      {"b inside a's folder", &other, a.tenant, {}},
      {"a inside b's folder", &a.owner, tenantB, {}},
      {"b inside its own folder", &other, tenantB, {fileB}},
  };
  for (const auto& c : cases) {
    auto r = CloudEnvironment::client(c.account->accessToken)
                 .send("POST", "/storage/v1/object/list/product-images", json{{"prefix", c.prefix}}.dump());
    ASSERT_EQ(r.status, 200) << c.who << ": " << r.body;
    EXPECT_EQ(names(r), std::set<std::string>(c.expected.begin(), c.expected.end())) << c.who << ": " << r.body;
  }
  // Reading by URL stays open to everyone.
  EXPECT_EQ(clientA.send("GET", pathB).body, jpeg);
}

TEST(Images, UploadWithoutATokenIsRefused) {
  auto c = imageClient("");
  // A missing token and one that fails verification are both expected to end in 401.
  auto r = upload(c, form("a.png", "image/png", pngBytes()));
  EXPECT_EQ(r.status, 401) << r.body;
  auto forged = imageClient("not.a.token");
  EXPECT_EQ(upload(forged, form("a.png", "image/png", pngBytes())).status, 401);
}

TEST(Images, NonImagesAndOversizedFilesAreRefused) {
  const auto& s = shopA();
  auto c = imageClient(s.owner.accessToken);
  // Non-image text declared as text/html is refused with 415. The next two lines cover a PNG claim
  // over non-PNG bytes and an SVG.
  EXPECT_EQ(upload(c, form("x.html", "text/html", "<script>alert(1)</script>")).status, 415);
  // Declared as PNG but the bytes are not.
  EXPECT_EQ(upload(c, form("x.png", "image/png", "<svg onload=alert(1)>")).status, 415);
  EXPECT_EQ(upload(c, form("x.svg", "image/svg+xml", "<svg/>")).status, 415);
  // About 10 MiB plus a few hundred bytes, which fits inside the 64 KiB body allowance. The
  // request therefore reaches the check on the extracted file's size and gets 413 there.
  std::string big = pngBytes() + std::string(kMaxImageBytes, 'x');
  EXPECT_EQ(upload(c, form("big.png", "image/png", big)).status, 413);
  // No "file" field at all.
  auto noFile = c.send("POST", "/upload",
                       "--" + kBoundary + "\r\nContent-Disposition: form-data; name=\"other\"\r\n\r\nx\r\n--" + kBoundary + "--\r\n",
                       {{"Content-Type", "multipart/form-data; boundary=" + kBoundary}});
  EXPECT_EQ(noFile.status, 400) << noFile.body;
}

TEST(Images, MultipartParsingTakesTheBoundaryFromTheHeader) {
  // The decoy part puts filename before name, and the file part uses lower-case header names and
  // an unquoted name. Its bytes contain "--ab", a prefix of the boundary that must not end the
  // part.
  std::string body = "--abc\r\nContent-Disposition: form-data; filename=\"decoy\"; name=\"notfile\"\r\n\r\n1\r\n"
                     "--abc\r\ncontent-disposition: form-data; name=file; filename=\"p.gif\"\r\n"
                     "content-type: IMAGE/GIF\r\n\r\nGIF89a\r\n--ab\r\n--abc--\r\n";
  // The boundary comes from a quoted parameter that follows another parameter.
  auto f = multipartField("multipart/form-data; charset=utf-8; boundary=\"abc\"", body, "file");
  EXPECT_EQ(f.fileName, "p.gif");
  EXPECT_EQ(f.contentType, "image/gif");
  EXPECT_EQ(f.bytes, "GIF89a\r\n--ab");
  // With no boundary parameter, or with one that never appears in the body, no "file" part is
  // found and ApiError is thrown.
  EXPECT_THROW(multipartField("multipart/form-data", body, "file"), ApiError);
  EXPECT_THROW(multipartField("multipart/form-data; boundary=zzz", body, "file"), ApiError);
  EXPECT_EQ(safeFileName("../../etc/passwd"), "passwd");
  EXPECT_EQ(safeFileName(".."), "image");
  EXPECT_EQ(safeFileName("a b;c.png"), "a_b_c.png");
}

}  // namespace
}  // namespace kaveno::cloud
