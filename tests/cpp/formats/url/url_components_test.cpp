#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "formats/url/url.hpp"

namespace zelk::url {
namespace {

Url must_parse(std::string_view input) {
  auto r = parse_url(input);
  EXPECT_TRUE(r.has_value()) << input;
  if (!r) return *parse_url("x:");
  return *std::move(r);
}

TEST(UrlComponents, EveryComponentOfASpecialUrl) {
  const Url u = must_parse("HTTPS://user:pa ss@EXAMPLE.com:8443/a/b?q=1#frag");
  EXPECT_EQ(u.href(), "https://user:pa%20ss@example.com:8443/a/b?q=1#frag");
  EXPECT_EQ(u.scheme(), "https");
  EXPECT_EQ(u.username(), "user");
  EXPECT_EQ(u.password(), "pa%20ss");
  EXPECT_TRUE(u.has_host());
  EXPECT_EQ(u.host(), "example.com");
  EXPECT_EQ(u.port(), std::optional<std::uint16_t>(8443));
  EXPECT_EQ(u.path(), "/a/b");
  EXPECT_EQ(u.query(), std::optional<std::string_view>("q=1"));
  EXPECT_EQ(u.fragment(), std::optional<std::string_view>("frag"));
  EXPECT_FALSE(u.has_opaque_path());
  EXPECT_TRUE(u.is_special());
}

TEST(UrlComponents, AbsentAndEmptyAreDistinct) {
  const Url bare = must_parse("https://h");
  EXPECT_EQ(bare.port(), std::nullopt);
  EXPECT_EQ(bare.query(), std::nullopt);
  EXPECT_EQ(bare.fragment(), std::nullopt);
  EXPECT_EQ(bare.path(), "/");
  EXPECT_EQ(bare.username(), "");
  EXPECT_EQ(bare.password(), "");

  const Url empty = must_parse("https://h/?#");
  EXPECT_EQ(empty.query(), std::optional<std::string_view>(""));
  EXPECT_EQ(empty.fragment(), std::optional<std::string_view>(""));
  EXPECT_EQ(empty.path(), "/");

  const Url frag_only = must_parse("foo://h#x?y");
  EXPECT_EQ(frag_only.path(), "");
  EXPECT_EQ(frag_only.query(), std::nullopt);
  EXPECT_EQ(frag_only.fragment(), std::optional<std::string_view>("x?y"));
}

TEST(UrlComponents, CredentialsSplit) {
  const Url user_only = must_parse("http://u@h/");
  EXPECT_EQ(user_only.username(), "u");
  EXPECT_EQ(user_only.password(), "");
  EXPECT_EQ(user_only.host(), "h");

  const Url pass_only = must_parse("http://:p@h/");
  EXPECT_EQ(pass_only.username(), "");
  EXPECT_EQ(pass_only.password(), "p");
  EXPECT_EQ(pass_only.host(), "h");
}

TEST(UrlComponents, HostlessAndOpaqueForms) {
  const Url mail = must_parse("mailto:a@b?x");
  EXPECT_TRUE(mail.has_opaque_path());
  EXPECT_FALSE(mail.has_host());
  EXPECT_FALSE(mail.is_special());
  EXPECT_EQ(mail.host(), "");
  EXPECT_EQ(mail.path(), "a@b");
  EXPECT_EQ(mail.query(), std::optional<std::string_view>("x"));

  // The "/." written before a host-less "//" path is not part of the path.
  const Url dot = must_parse("foo:/.//x");
  EXPECT_EQ(dot.href(), "foo:/.//x");
  EXPECT_EQ(dot.path(), "//x");
  EXPECT_FALSE(dot.has_host());

  const Url file = must_parse("file:///C:/x");
  EXPECT_TRUE(file.has_host());
  EXPECT_EQ(file.host(), "");
  EXPECT_EQ(file.path(), "/C:/x");

  const Url empty_host = must_parse("foo://");
  EXPECT_TRUE(empty_host.has_host());
  EXPECT_EQ(empty_host.host(), "");
  EXPECT_EQ(empty_host.path(), "");

  const Url v6 = must_parse("http://[::1]:80/");
  EXPECT_EQ(v6.host(), "[::1]");
  EXPECT_EQ(v6.port(), std::nullopt);
}

TEST(UrlErrors, KindsAndTexts) {
  const auto r = parse_url("example.com");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind, UrlErrorKind::relative_url_without_base);
  EXPECT_EQ(r.error().message(), "relative URL without a base");

  EXPECT_EQ(url_error_message(UrlErrorKind::relative_url_with_opaque_base),
            "relative URL with a cannot-be-a-base base");
  EXPECT_EQ(url_error_message(UrlErrorKind::host_setter_on_opaque_path),
            "a cannot-be-a-base URL doesn\xE2\x80\x99t have a host to set");
  EXPECT_EQ(url_error_message(UrlErrorKind::too_long), "URLs more than 4 GB are not supported");
}

}  // namespace
}  // namespace zelk::url
