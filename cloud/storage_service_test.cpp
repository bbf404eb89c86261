/*
 * Runs two storage helpers on fixed inputs. checkObjectName must accept plain slash-separated
 * names and throw ApiError for traversal, empty or edge segments, backslashes, control characters
 * and overlong names. uploadedBytes must pick the filename part out of a multipart body, or else
 * return the whole body.
 */
#include "cloud/storage_service.h"

#include <gtest/gtest.h>

namespace kaveno::cloud {
namespace {

TEST(StorageNames, RefusesNamesThatCouldEscapeOrConfuse) {
  struct Case {
    std::string name;
    bool ok;
  } cases[] = {
      {"3f2b8c1e-0000-4000-8000-000000000001/backup-2024.json", true},
      {"tenant/folder/file.png", true},
      {"../etc/passwd", false},
      {"tenant/../other/file", false},
      {"tenant/./file", false},
      {"tenant//file", false},
      {"/tenant/file", false},
      {"tenant/file/", false},
      {"tenant\\file", false},
      {std::string("tenant/fi\nle"), false},
      {"", false},
      {std::string(2000, 'a'), false},
  };
  for (const auto& c : cases) {
    if (c.ok) EXPECT_NO_THROW(checkObjectName(c.name)) << c.name;
    else EXPECT_THROW(checkObjectName(c.name), ApiError) << c.name;
  }
}

TEST(StorageUpload, TakesTheFilePartOfAMultipartBody) {
  HttpRequest r;
  r.headers["content-type"] = "multipart/form-data; boundary=XyZ";
  // The file bytes hold a CRLF of their own, so the part must end only at the CRLF that comes
  // before the boundary line.
  r.body = "--XyZ\r\nContent-Disposition: form-data; name=\"cacheControl\"\r\n\r\n3600\r\n"
           "--XyZ\r\nContent-Disposition: form-data; name=\"\"; filename=\"a.bin\"\r\n"
           "Content-Type: image/png\r\n\r\n\x01\x02\r\n\x03\r\n--XyZ--\r\n";
  std::string type;
  EXPECT_EQ(uploadedBytes(r, type), std::string("\x01\x02\r\n\x03"));
  EXPECT_EQ(type, "image/png");

  HttpRequest raw;
  raw.headers["content-type"] = "application/json";
  raw.body = "{\"a\":1}";
  EXPECT_EQ(uploadedBytes(raw, type), "{\"a\":1}");
  EXPECT_EQ(type, "application/json");
}

}  // namespace
}  // namespace kaveno::cloud
