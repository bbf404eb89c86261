// What stored files become when they are read back from the cloud's own
// address: never a page of that address, never a header the uploader wrote.

#include "cloud/pg.h"
#include "cloud/storage_service.h"
#include "cloud/testing/cloud_environment.h"

#include <gtest/gtest.h>

#include <cstring>

namespace kaveno::cloud {
namespace {

using nlohmann::json;
using testing::CloudEnvironment;
using testing::Reply;

// Opens with the PNG signature that PicturesAreKnownByTheirFirstBytes maps to image/png, then
// holds script text, so only its leading bytes mark it as a picture.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + "<script>alert(1)</script>";
const std::string kPage = "<html><body><script>alert(document.cookie)</script></body></html>";
const std::string kBoundary = "servedBoundary";

// Builds a one-part form body: delimiter line, the part headers, the blank line ending them, the
// bytes, then the closing delimiter, with every line ending in CRLF.
std::string multipart(const std::string& partHeaders, const std::string& bytes) {
  return "--" + kBoundary + "\r\n" + partHeaders + "\r\n\r\n" + bytes + "\r\n--" + kBoundary + "--\r\n";
}

// An empty field name and an .html filename, so the served type can't come from either.
const std::string kFilePart = "Content-Disposition: form-data; name=\"\"; filename=\"page.html\"";

// The status of the ApiError the call throws, 0 when it throws none.
template <typename Call>
int refusal(Call&& call) {
  // Only ApiError is caught; any other exception passes through and fails the test.
  try {
    call();
  } catch (const ApiError& e) {
    return e.status;
  }
  return 0;
}

TEST(ServedContent, PicturesAreKnownByTheirFirstBytes) {
  // A type is expected only for a complete signature: a RIFF holding WAVE, a RIFF cut off before
  // its form type, a four-byte PNG prefix and GIF88a all give the empty string, as do SVG text and
  // no bytes at all.
  struct Case {
    std::string bytes;
    std::string type;
  } cases[] = {
      {std::string("\x89PNG\r\n\x1a\n", 8), "image/png"},
      {"\xFF\xD8\xFF\xE0rest", "image/jpeg"},
      {"GIF87a", "image/gif"},
      {"GIF89a...", "image/gif"},
      {std::string("RIFF\x10\0\0\0WEBPVP8 ", 16), "image/webp"},
      {std::string("RIFF\x10\0\0\0WAVEfmt ", 16), ""},
      {std::string("RIFF\x10\0\0\0WEB", 11), ""},  // too short to say
      {"\x89PNG", ""},
      {"GIF88a", ""},
      {"<svg onload=alert(1)>", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(imageTypeOf(c.bytes), c.type) << json(c.bytes).dump();
}

TEST(ServedContent, PartHeadersMustEndEveryLineInCrlf) {
  // Every part header line must end in CRLF and hold a colon. A lone LF, a lone CR or a NUL in a
  // value, a block separated by bare LFs, and a delimiter line ending in LF are all refused with
  // 400. A tab after the colon counts as white space, and a part with no Content-Type gets
  // application/octet-stream.
  struct Case {
    std::string name;
    std::string body;
    std::string type;  // empty: refused with 400
  } cases[] = {
      {"a bare LF inside a value", multipart(kFilePart + "\r\nContent-Type: text/html\nX-Injected: yes", "x"), ""},
      {"a bare CR inside a value", multipart(kFilePart + "\r\nContent-Type: text/html\rX-Injected: yes", "x"), ""},
      {"a NUL inside a value", multipart(kFilePart + "\r\nContent-Type: text/html" + std::string(1, '\0') + "x", "x"),
       ""},
      {"a header block of bare LFs",
       "--" + kBoundary + "\r\n" + kFilePart + "\nContent-Type: image/png\n\nx\r\n--" + kBoundary + "--\r\n", ""},
      {"a line without a colon", multipart(kFilePart + "\r\nX-Injected yes", "x"), ""},
      {"a delimiter line ending in LF", "--" + kBoundary + "\n" + kFilePart + "\r\n\r\nx\r\n--" + kBoundary + "--\r\n",
       ""},
      {"a tab as white space", multipart(kFilePart + "\r\nContent-Type:\ttext/plain", "x"), "text/plain"},
      {"no type", multipart(kFilePart, "x"), "application/octet-stream"},
  };
  for (const auto& c : cases) {
    // uploadedBytes returns the part's bytes and writes its type into the second argument.
    HttpRequest request;
    request.headers["content-type"] = "multipart/form-data; boundary=" + kBoundary;
    request.body = c.body;
    std::string type;
    if (c.type.empty()) {
      EXPECT_EQ(refusal([&] { uploadedBytes(request, type); }), 400) << c.name;
    } else {
      EXPECT_EQ(uploadedBytes(request, type), "x") << c.name;
      EXPECT_EQ(type, c.type) << c.name;
    }
  }
}

TEST(ServedContent, ADeclaredTypeIsStoredOnlyWhenItCannotBreakAHeader) {
  // The declared type is refused with 400 when it holds a line break, a tab, a DEL, non-ASCII
  // text, or an overlong parameter. An accepted type is kept exactly as sent. A tab is refused
  // here, although after a part header's colon it is accepted, because here it lies inside the
  // value.
  struct Case {
    std::string declared;
    int status;
  } cases[] = {
      {"text/html\r\nX-Injected: yes", 400},
      {"text/html\nX-Injected: yes", 400},
      {"text/plain\tcharset=utf-8", 400},
      {"text/plain; name=\"\x7f\"", 400},
      {"text/plain; name=\"ملف\"", 400},
      {"text/plain; x=" + std::string(300, 'a'), 400},
      {"application/json; charset=utf-8", 0},
  };
  for (const auto& c : cases) {
    HttpRequest request;
    request.headers["content-type"] = c.declared;
    request.body = "{}";
    std::string type;
    EXPECT_EQ(refusal([&] { uploadedBytes(request, type); }), c.status) << json(c.declared).dump();
    if (c.status == 0) {
      EXPECT_EQ(type, c.declared);
    }
  }
}

struct Shop {
  testing::Account owner;
  std::string tenant;
};

// One account and tenant for this file, created on the first call and shared by its tests.
const Shop& shop() {
  static Shop s = [] {
    Shop x{CloudEnvironment::confirmedAccount("served.owner@example.com"), {}};
    x.tenant = CloudEnvironment::createTenant(x.owner, "served content");
    return x;
  }();
  return s;
}

// The headers every answer serving a stored object carries, whatever it is.
void expectNeverAPage(const Reply& r, const std::string& what) {
  // X-Injected must never appear as its own header. at() throws when nosniff or the policy header
  // is missing, so a missing header fails the test. The policy allows loading nothing and
  // sandboxes the response.
  EXPECT_EQ(r.headers.count("X-Injected"), 0u) << what;
  EXPECT_EQ(r.headers.at("X-Content-Type-Options"), "nosniff") << what;
  EXPECT_EQ(r.headers.at("Content-Security-Policy"), "default-src 'none'; sandbox") << what;
}

// Clearing the API key tests the /images/ reads with no credentials at all.
testing::HttpClient publicClient() {
  auto c = CloudEnvironment::client();
  c.setApiKey("");
  return c;
}

TEST(ServedContent, ThePictureBucketKeepsOnlyPicturesTypedByTheirBytes) {
  const auto& s = shop();
  auto member = CloudEnvironment::client(s.owner.accessToken);
  const std::string multipartType = "multipart/form-data; boundary=" + kBoundary;
  // Names end in .html so the served type can't come from the name. Only leading bytes count:
  // pages and SVG are refused with 415 whatever they declare, while a PNG or GIF is stored and
  // served by its detected type, whatever was declared.
  struct Case {
    std::string name;
    std::string contentType;
    std::string body;
    int status;
    std::string served;  // the type /images/ serves it as; empty when refused
  } cases[] = {
      {"a page declared as a page", "text/html", kPage, 415, ""},
      {"a page declared as a picture", "image/png", kPage, 415, ""},
      {"a drawing with script", "image/svg+xml", "<svg xmlns=\"http://www.w3.org/2000/svg\" onload=\"alert(1)\"/>", 415,
       ""},
      {"a page in a form", multipartType, multipart(kFilePart + "\r\nContent-Type: text/html", kPage), 415, ""},
      {"a picture declared as a page", "text/html", kPng, 200, "image/png"},
      {"a picture in a form declared as a page", multipartType,
       multipart(kFilePart + "\r\nContent-Type: text/html", kPng), 200, "image/png"},
      {"a picture without a type", "", "GIF89a" + kPage, 200, "image/gif"},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string name = s.tenant + "/bucket-" + std::to_string(++n) + ".html";
    auto stored =
        member.send("POST", "/storage/v1/object/product-images/" + name, c.body, {{"Content-Type", c.contentType}});
    EXPECT_EQ(stored.status, c.status) << c.name << ": " << stored.body;
    // A refused upload leaves nothing behind, so /images/ answers 404 for it.
    auto served = publicClient().send("GET", "/images/" + name);
    if (c.served.empty()) {
      EXPECT_EQ(served.status, 404) << c.name;
      continue;
    }
    ASSERT_EQ(served.status, 200) << c.name;
    EXPECT_EQ(served.headers["Content-Type"], c.served) << c.name;
    EXPECT_EQ(served.headers.count("Content-Disposition"), 0u) << c.name << ": pictures show inline";
    expectNeverAPage(served, c.name);
  }

  // Overwriting a picture with a page keeps the picture.
  const std::string kept = s.tenant + "/kept.png";
  const std::string keptPath = "/storage/v1/object/product-images/" + kept;
  // Overwriting the stored PNG with a page through PUT is refused, and /images/ still serves the
  // original bytes.
  ASSERT_EQ(member.send("POST", keptPath, kPng, {{"Content-Type", "image/png"}}).status, 200);
  EXPECT_EQ(member.send("PUT", keptPath, kPage, {{"Content-Type", "text/html"}}).status, 415);
  EXPECT_EQ(publicClient().send("GET", "/images/" + kept).body, kPng);
}

TEST(ServedContent, OtherBucketsTakeAnyFileButHandNonPicturesOverAsAttachments) {
  const auto& s = shop();
  auto member = CloudEnvironment::client(s.owner.accessToken);
  // backups and party-documents store any bytes. Non-pictures keep their declared type but go out
  // as attachments; bytes that are a picture are served inline by their detected type, even when
  // declared text/html.
  struct Case {
    std::string bucket;
    std::string declared;
    std::string bytes;
    std::string servedType;
    bool attachment;
  } cases[] = {
      {"backups", "text/html", kPage, "text/html", true},
      {"backups", "application/json", R"({"products":[]})", "application/json", true},
      {"party-documents", "application/pdf", "%PDF-1.7 <script>", "application/pdf", true},
      {"party-documents", "text/html", kPng, "image/png", false},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string path = "/storage/v1/object/" + c.bucket + "/" + s.tenant + "/other-" + std::to_string(++n);
    ASSERT_EQ(member.send("POST", path, c.bytes, {{"Content-Type", c.declared}}).status, 200) << path;
    // substr(19) drops the 19-character "/storage/v1/object/" prefix, so the second read reaches
    // the same bucket and name through the authenticated route.
    for (const std::string& read : {path, "/storage/v1/object/authenticated/" + path.substr(19)}) {
      auto r = member.send("GET", read);
      ASSERT_EQ(r.status, 200) << read;
      EXPECT_EQ(r.body, c.bytes) << read;
      EXPECT_EQ(r.headers["Content-Type"], c.servedType) << read;
      // An absent Content-Disposition reads as the empty string, matching the inline cases.
      EXPECT_EQ(r.headers.count("Content-Disposition") ? r.headers["Content-Disposition"] : "",
                c.attachment ? "attachment" : "")
          << read;
      expectNeverAPage(r, read);
    }
  }
}

TEST(ServedContent, AnInjectedPartHeaderIsRefusedAndNeverAnswered) {
  const auto& s = shop();
  auto member = CloudEnvironment::client(s.owner.accessToken);
  const std::string path = "/storage/v1/object/backups/" + s.tenant + "/injected.txt";
  // A lone LF inside the part's Content-Type value is refused with 400 and the InvalidRequest
  // error.
  auto r = member.send("POST", path, multipart(kFilePart + "\r\nContent-Type: text/html\nX-Injected: yes", "x"),
                       {{"Content-Type", "multipart/form-data; boundary=" + kBoundary}});
  EXPECT_EQ(r.status, 400) << r.body;
  EXPECT_EQ(r.json()["error"], "InvalidRequest") << r.body;
  auto tab = member.send("POST", path, "x", {{"Content-Type", "text/plain\tx=1"}});
  EXPECT_EQ(tab.status, 400) << tab.body;
  // Neither refused upload stored anything.
  EXPECT_EQ(member.send("GET", path).status, 404);
}

// Rows written before types were checked are served safely all the same.
TEST(ServedContent, EarlierRowsAreServedSafelyWhateverTheyHold) {
  const auto& s = shop();
  {
    // Rows inserted straight into storage.objects skip every upload check. $3 fills both rows, and
    // the E'' string makes the second type hold a real CR and LF.
    PgConnection db(CloudEnvironment::superuserUrl());
    db.exec("insert into storage.objects (bucket_id, name, content_type, content) values "
            "('product-images', $1, 'text/html', convert_to($3, 'UTF8')), "
            "('product-images', $2, E'text/html\\r\\nX-Injected: yes', convert_to($3, 'UTF8'))",
            {s.tenant + "/old-page.html", s.tenant + "/old-injected.html", kPage});
  }
  // Both rows go out as attachments. A stored type without breaks is kept; one holding a line
  // break is replaced by application/octet-stream, so the injected header never reaches the reply.
  struct Case {
    std::string name;
    std::string servedType;
  } cases[] = {
      {"old-page.html", "text/html"},
      {"old-injected.html", "application/octet-stream"},
  };
  for (const auto& c : cases) {
    auto r = publicClient().send("GET", "/images/" + s.tenant + "/" + c.name);
    ASSERT_EQ(r.status, 200) << c.name;
    EXPECT_EQ(r.headers["Content-Type"], c.servedType) << c.name;
    EXPECT_EQ(r.headers["Content-Disposition"], "attachment") << c.name;
    expectNeverAPage(r, c.name);
  }
}

TEST(ServedContent, AVerifiedLinkRedirectsOnlyToAPlainUrl) {
  const std::string email = "served.pkce@example.com";
  auto c = CloudEnvironment::client();
  // Signing up with a code_challenge makes the verified link return a code in its redirect.
  ASSERT_EQ(c.send("POST", "/auth/v1/signup",
                   json{{"email", email}, {"password", "s3cret-pass"}, {"code_challenge", "challenge"}}.dump())
                .status,
            200);
  const std::string verify =
      "/auth/v1/verify?type=signup&token_hash=" + CloudEnvironment::mailedTokenHash(email, "signup") + "&redirect_to=";
  // A CR, an LF or a space in the target is refused with 400, with no Location and no injected
  // header.
  for (const char* bad :
       {"http://127.0.0.1/app\r\nX-Injected: yes", "http://127.0.0.1/app\nX-Injected: yes", "http://127.0.0.1/a pp"}) {
    auto r = c.send("GET", verify + testing::urlEncode(bad));
    EXPECT_EQ(r.status, 400) << r.body;
    EXPECT_EQ(r.headers.count("X-Injected"), 0u);
    EXPECT_EQ(r.headers.count("Location"), 0u);
  }
  // The refused attempts left the token unused.
  auto r = c.send("GET", verify + testing::urlEncode("http://127.0.0.1/app?x=1"));
  // The refused attempts left the token usable. The target already has a query, so the code is
  // appended with &; rfind at position 0 checks for a prefix.
  EXPECT_EQ(r.status, 303) << r.body;
  EXPECT_EQ(r.headers["Location"].rfind("http://127.0.0.1/app?x=1&code=", 0), 0u) << r.headers["Location"];
}

TEST(ServedContent, AVerifiedLinkNeverLeadsOutsideTheConfiguredPages) {
  auto c = CloudEnvironment::client();
  // A foreign host, a path that merely starts like the configured one, and a host that merely
  // starts like it. Each must be replaced by the configured page followed by ?code=.
  for (const char* foreign : {"https://evil.example/app", "http://127.0.0.1/application", "http://127.0.0.1.evil.example/app"}) {
    // The three targets are 24, 28 and 33 characters long, so each loop signs up a new address.
    const std::string email = std::string("served.elsewhere.") + std::to_string(std::strlen(foreign)) + "@example.com";
    ASSERT_EQ(c.send("POST", "/auth/v1/signup",
                     json{{"email", email}, {"password", "s3cret-pass"}, {"code_challenge", "challenge"}}.dump())
                  .status,
              200);
    auto r = c.send("GET", "/auth/v1/verify?type=signup&token_hash=" + CloudEnvironment::mailedTokenHash(email, "signup") +
                               "&redirect_to=" + testing::urlEncode(foreign));
    EXPECT_EQ(r.status, 303) << r.body;
    EXPECT_EQ(r.headers["Location"].rfind("http://127.0.0.1/app?code=", 0), 0u) << foreign << " led to " << r.headers["Location"];
  }
}

}  // namespace
}  // namespace kaveno::cloud
