#include <gtest/gtest.h>

#include <string_view>

#include "url_outcome.hpp"

namespace zelk::url::testing {
namespace {

using namespace std::string_view_literals;

TEST(UrlSchemes, SchemeDetectionAndPreprocessing) {
  const Case cases[] = {
      {"", "ERR relative URL without a base"},
      {"example.com", "ERR relative URL without a base"},
      {"/path", "ERR relative URL without a base"},
      {"//example.com", "ERR relative URL without a base"},
      {"1http://x", "ERR relative URL without a base"},
      {"+a:b", "ERR relative URL without a base"},
      {"ht tp://x", "ERR relative URL without a base"},
      {"http", "ERR relative URL without a base"},
      {"   ", "ERR relative URL without a base"},
      // Any "letters:" prefix is a scheme.
      {"localhost:8080", "OK localhost:8080"},
      {"example.com:443", "OK example.com:443"},
      {"c:\\x", "OK c:\\x"},
      {"A+b-C.9:x", "OK a+b-c.9:x"},
      {"HTTP://EXAMPLE.COM", "OK http://example.com/"},
      {"HTTPS://Example.COM:443/A?B#C", "OK https://example.com/A?B#C"},
      {"  https://example.com/  ", "OK https://example.com/"},
      {"\x01\x1f https://h/\x7f", "OK https://h/%7F"},
      {"https://exa\tmple.com/", "OK https://example.com/"},
      {"ht\ntp://h/a\r\nb?c\td#e\tf", "OK http://h/ab?cd#ef"},
      {"https://h/?x=\x01", "OK https://h/?x="},
      // Missing, extra and reversed slashes after a special scheme.
      {"http:example.com", "OK http://example.com/"},
      {"http:/example.com", "OK http://example.com/"},
      {"http:////h", "OK http://h/"},
      {"http:\\\\example.com\\a", "OK http://example.com/a"},
      {"ws://h:80/", "OK ws://h/"},
      {"wss://h:443", "OK wss://h/"},
      {"ftp://h:21/", "OK ftp://h/"},
      {"ftp://h:80/", "OK ftp://h:80/"},
      {"foo://", "OK foo://"},
      {"foo:", "OK foo:"},
  };
  expect_outcomes(cases);
}

TEST(UrlAuthority, CredentialsAndEmptyHosts) {
  const Case cases[] = {
      {"http://u@v@h/", "OK http://u%40v@h/"},
      {"https://u:@h/", "OK https://u@h/"},
      {"https://:p@h/", "OK https://:p@h/"},
      {"http://:@h/", "OK http://h/"},
      {"http://u:p:q@h/", "OK http://u:p%3Aq@h/"},
      {"foo://a b\"<>`{};=[\\]^|:p;@h/",
       "OK foo://a%20b%22%3C%3E%60%7B%7D%3B%3D%5B%5C%5D%5E%7C:p%3B@h/"},
      {"http://\xC3\xA4:%41@h/", "OK http://%C3%A4:%41@h/"},
      {"http://", "ERR empty host"},
      {"http:", "ERR empty host"},
      {"https:", "ERR empty host"},
      {"ws:", "ERR empty host"},
      {"ftp:/", "ERR empty host"},
      {"http://?x", "ERR empty host"},
      {"http://#x", "ERR empty host"},
      {"http://@", "ERR empty host"},
      {"http://a@", "ERR empty host"},
      {"http://@/", "ERR empty host"},
      {"http://user@/", "ERR empty host"},
      {"http://u:p@", "ERR empty host"},
      {"http://:80", "ERR empty host"},
      {"http://u@:1/", "ERR empty host"},
      {"http://\xC2\xAD/", "ERR empty host"},
      {"http://%C2%AD/", "ERR empty host"},
      {"foo://:80/", "ERR empty host"},
      {"foo://@/", "ERR empty host"},
      {"foo://?x#y", "OK foo://?x#y"},
      // The password starts at the first ':' even when it comes before an earlier '@'.
      {"http://::@c@d:2", "OK http://:%3A%40c@d:2/"},
      {"https://@@@example", "OK https://%40%40@example/"},
      {"https://user:pass[\x7f@foo/bar", "OK https://user:pass%5B%7F@foo/bar"},
      // A backslash ends a special authority, so the '@' after it is in the path.
      {"http:\\\\a\\b:c\\d@foo.com\\", "OK http://a/b:c/d@foo.com/"},
      {"http://a@b@/", "ERR empty host"},
      {"sc://te@s:t@/", "ERR empty host"},
  };
  expect_outcomes(cases);
}

TEST(UrlPorts, Table) {
  const Case cases[] = {
      {"https://example.com:65536", "ERR invalid port number"},
      {"https://example.com:99999", "ERR invalid port number"},
      {"https://example.com:8o", "ERR invalid port number"},
      {"https://example.com:-1", "ERR invalid port number"},
      {"https://example.com: 1", "ERR invalid port number"},
      {"https://example.com:1 2", "ERR invalid port number"},
      {"https://example.com:\xD9\xA1", "ERR invalid port number"},
      {"http://[::1]:80x/", "ERR invalid port number"},
      {"nonspecial://h:abc/", "ERR invalid port number"},
      {"foo://h:1\\/", "ERR invalid port number"},
      {"http://h:1:2/", "ERR invalid port number"},
      {"http://h:000000000000000000000000000065536/", "ERR invalid port number"},
      // 2^32 + 81 and 2^64 + 81: a wrapping accumulator would read port 81.
      {"http://f:4294967377/c", "ERR invalid port number"},
      {"http://f:18446744073709551697/c", "ERR invalid port number"},
      {"http://[1::2]:3:4", "ERR invalid port number"},
      {"https://example.com:", "OK https://example.com/"},
      {"http://example.com:0080", "OK http://example.com/"},
      {"http://h:00/", "OK http://h:0/"},
      {"https://example.com:65535", "OK https://example.com:65535/"},
      {"http://h:8\t0/", "OK http://h/"},
      {"http://h:443\\x", "OK http://h:443/x"},
      {"https://h:80?q", "OK https://h:80/?q"},
      {"foo://h:80/", "OK foo://h:80/"},
      {"foo://h:/", "OK foo://h/"},
  };
  expect_outcomes(cases);
}

TEST(UrlHosts, DomainsAndIdna) {
  const Case cases[] = {
      {"http://exa mple.com/", "ERR invalid international domain name"},
      {"http://exa%20mple.com/", "ERR invalid international domain name"},
      {"http://a<b/", "ERR invalid international domain name"},
      {"http://a^b/", "ERR invalid international domain name"},
      {"http://a|b/", "ERR invalid international domain name"},
      {"http://a%b/", "ERR invalid international domain name"},
      {"http://a%25b/", "ERR invalid international domain name"},
      {"http://%zz/", "ERR invalid international domain name"},
      {"http://ab%/", "ERR invalid international domain name"},
      {"http://ab.c%/", "ERR invalid international domain name"},
      {"http://a%00b/", "ERR invalid international domain name"},
      {"http://\0/"sv, "ERR invalid international domain name"},
      {"http://a%2Fb/", "ERR invalid international domain name"},
      {"http://%ff.com/", "ERR invalid international domain name"},
      {"http://xn--/", "ERR invalid international domain name"},
      {"http://xn--a.com/", "ERR invalid international domain name"},
      {"http://xn--ls8h-.com/", "ERR invalid international domain name"},
      {"http://xn--55555577/", "ERR invalid international domain name"},
      {"http://XN--A.com/", "ERR invalid international domain name"},
      {"http://a\u200Db.com/", "ERR invalid international domain name"},
      {"http://\u0301a.com/", "ERR invalid international domain name"},
      {"http://1\u05D0.com/", "ERR invalid international domain name"},
      {"http://xn--ab-m1t.com/", "ERR invalid international domain name"},
      {"http://a\u2024b/", "ERR invalid international domain name"},
      {"http://a\uFF05b/", "ERR invalid international domain name"},  // maps to '%'
      {"http://EXAMPLE.COM/", "OK http://example.com/"},
      {"http://b\u00FCcher.de/", "OK http://xn--bcher-kva.de/"},
      {"http://B\u00DCCHER.de/", "OK http://xn--bcher-kva.de/"},
      {"http://fa\u00DF.de/", "OK http://xn--fa-hia.de/"},
      {"http://-x-.com/", "OK http://-x-.com/"},
      {"http://ab--cd.com/", "OK http://ab--cd.com/"},
      {"http://a..b/", "OK http://a..b/"},
      {"http://a./", "OK http://a./"},
      {"http://./", "OK http://./"},
      {"http://%2e/", "OK http://./"},
      {"http://ex%41mple.com/", "OK http://example.com/"},
      {"http://%c3%bc.com/", "OK http://xn--tda.com/"},
      {"http://\uFF21/", "OK http://a/"},
      {"http://a\u3002b/", "OK http://a.b/"},
      {"http://\u2474.com/", "OK http://(1).com/"},
      {"http://a_b*c!d~e`f{g\"h/", "OK http://a_b*c!d~e`f{g\"h/"},
      {"http://\u05D01.com/", "OK http://xn--1-zhc.com/"},
      {"http://\U0001F642.com/", "OK http://xn--938h.com/"},
      {"http://XN--BCHER-KVA.de/", "OK http://xn--bcher-kva.de/"},
      {"http://EXAMPLE.com./", "OK http://example.com./"},
      {"http://a\u00ADb/", "OK http://ab/"},
      {"https://%EF%BB%BFexample.com/", "OK https://example.com/"},
      {"http://\u0441\u0430\u0439\u0442.\u0440\u0444/", "OK http://xn--80aswg.xn--p1ai/"},
      // Ignored code points vanish; U+3000 maps to a space and U+FF05 to '%'.
      {"http://GOO\u200B\u2060\uFEFFgoo.com/", "OK http://googoo.com/"},
      {"http://GOO\u00A0\u3000goo.com/", "ERR invalid international domain name"},
      {"http://\uFF05\uFF14\uFF11.com/", "ERR invalid international domain name"},
      {"ftp://example.com%80/", "ERR invalid international domain name"},
      {"https://%e2%98%83", "OK https://xn--n3h/"},
      {"http://a\u2020--/", "OK http://xn--a---kp0a/"},
      {"http://xn--zca.xn--zca/", "OK http://xn--zca.xn--zca/"},
      {"http://xn--a.\u00DF/", "ERR invalid international domain name"},
      {"http://xn--tda-/", "ERR invalid international domain name"},
      {"http://xn--te\u0161la/", "ERR invalid international domain name"},
      {"http://xn--zn7c.com/", "ERR invalid international domain name"},  // U+FFFD
      // An ACE label whose decoded form again starts with "xn--".
      {"http://xn--xn--a--gua/", "ERR invalid international domain name"},
      // Joiners: ZWJ as Punycode is checked like a written one; after a virama it is kept.
      {"http://xn--1ug.example/", "ERR invalid international domain name"},
      {"http://\u0DC1\u0DCA\u200D\u0DBB\u0DD3/", "OK http://xn--10cl1a0b660p/"},
      {"http://\u064Aa/", "ERR invalid international domain name"},
      {"http://\u064A./", "OK http://xn--mhb./"},
      {"http://\u2260/", "OK http://xn--1ch/"},
  };
  expect_outcomes(cases);
}

TEST(UrlHosts, Ipv4) {
  const Case cases[] = {
      {"http://256.0.0.1/", "ERR invalid IPv4 address"},
      {"http://1.2.3.4.5/", "ERR invalid IPv4 address"},
      {"http://4294967296/", "ERR invalid IPv4 address"},
      {"http://0x100000000/", "ERR invalid IPv4 address"},
      {"http://1.2.3.09/", "ERR invalid IPv4 address"},
      {"http://09/", "ERR invalid IPv4 address"},
      {"http://1.16777216/", "ERR invalid IPv4 address"},
      {"http://foo.1/", "ERR invalid IPv4 address"},
      {"http://foo.09/", "ERR invalid IPv4 address"},
      {"http://a.0x/", "ERR invalid IPv4 address"},
      {"http://a.1./", "ERR invalid IPv4 address"},
      {"http://a.b.c.1/", "ERR invalid IPv4 address"},
      {"http://1..2/", "ERR invalid IPv4 address"},
      {"http://99999999999999999999999999999/", "ERR invalid IPv4 address"},
      {"file://1.2.3.256/", "ERR invalid IPv4 address"},
      {"http://0x7f.1/", "OK http://127.0.0.1/"},
      {"http://127.1/", "OK http://127.0.0.1/"},
      {"http://4294967295/", "OK http://255.255.255.255/"},
      {"http://0/", "OK http://0.0.0.0/"},
      {"http://0x/", "OK http://0.0.0.0/"},
      {"http://0377.0.0.1/", "OK http://255.0.0.1/"},
      {"http://1.256/", "OK http://1.0.1.0/"},
      {"http://1.2.3.0x/", "OK http://1.2.3.0/"},
      {"http://1.2.3.4./", "OK http://1.2.3.4/"},
      {"http://0X00000000000000000000000000000001/", "OK http://0.0.0.1/"},
      {"http://%31%32%37.0.0.1/", "OK http://127.0.0.1/"},
      {"http://\uFF11\uFF12\uFF17.0.0.1/", "OK http://127.0.0.1/"},
      {"http://a.0xg/", "OK http://a.0xg/"},
      {"http://a.1../", "OK http://a.1../"},
      {"http://1.2.3.4../", "OK http://1.2.3.4../"},
      // Values past 32 bits must fail rather than wrap into a valid address.
      {"http://10000000000/", "ERR invalid IPv4 address"},
      {"http://foo.0XFfFfFfFfFfFfFfFfFfAcE123/", "ERR invalid IPv4 address"},
      {"http://0999999999999999999/", "ERR invalid IPv4 address"},
      {"http://192.168.257/", "OK http://192.168.1.1/"},
      {"http://999999999./", "OK http://59.154.201.255/"},
      {"http://%30%78%63%30%2e%30%32%35%30.01%2e/", "OK http://192.168.0.1/"},
      {"http://\U0001F4A9.123/", "ERR invalid IPv4 address"},
      {"http://0x7f.0.0.0x7g/", "OK http://0x7f.0.0.0x7g/"},
      {"http://foo.09../", "OK http://foo.09../"},
      {"foo://1.2.3.256/", "OK foo://1.2.3.256/"},  // opaque hosts are not numbers
  };
  expect_outcomes(cases);
}

TEST(UrlHosts, Ipv6) {
  const Case cases[] = {
      {"https://[::1", "ERR invalid IPv6 address"},
      {"http://[/", "ERR invalid IPv6 address"},
      {"http://[a]b/", "ERR invalid IPv6 address"},
      {"https://[::1]x/", "ERR invalid IPv6 address"},
      {"http://[1:2:3]/", "ERR invalid IPv6 address"},
      {"http://[1:2:3:4:5:6:7:8:9]/", "ERR invalid IPv6 address"},
      {"http://[:1]/", "ERR invalid IPv6 address"},
      {"http://[1:]/", "ERR invalid IPv6 address"},
      {"http://[1::2::3]/", "ERR invalid IPv6 address"},
      {"http://[g::]/", "ERR invalid IPv6 address"},
      {"http://[]/", "ERR invalid IPv6 address"},
      {"http://[12345::]/", "ERR invalid IPv6 address"},
      {"http://[::1.2.3]/", "ERR invalid IPv6 address"},
      {"http://[::1.2.3.256]/", "ERR invalid IPv6 address"},
      {"http://[::1.2.3.04]/", "ERR invalid IPv6 address"},
      {"http://[::1.2.3.4.5]/", "ERR invalid IPv6 address"},
      {"http://[::.1.2.3]/", "ERR invalid IPv6 address"},
      {"http://[1:2:3:4:5:6:7:1.2.3.4]/", "ERR invalid IPv6 address"},
      {"http://[::1%25eth0]/", "ERR invalid IPv6 address"},
      {"http://[::1/]/", "ERR invalid IPv6 address"},
      {"foo://[::1/", "ERR invalid IPv6 address"},
      {"foo://[x]/", "ERR invalid IPv6 address"},
      {"http://[0:0:0:0:0:0:0:1]/", "OK http://[::1]/"},
      {"http://[1:0:0:2:0:0:0:3]/", "OK http://[1:0:0:2::3]/"},
      {"http://[1:0:0:2:0:0:3:4]/", "OK http://[1::2:0:0:3:4]/"},
      {"http://[ABCD::EF]/", "OK http://[abcd::ef]/"},
      {"http://[::ffff:192.168.0.1]/", "OK http://[::ffff:c0a8:1]/"},
      {"http://[::1.2.3.4]/", "OK http://[::102:304]/"},
      {"http://[1::2:3:4:5:6:7]/", "OK http://[1:0:2:3:4:5:6:7]/"},
      {"http://[1:2:3:4:5:6:1.2.3.4]/", "OK http://[1:2:3:4:5:6:102:304]/"},
      {"http://[1:2:3:4:5:6:7::]/", "OK http://[1:2:3:4:5:6:7:0]/"},
      {"http://[::]/", "OK http://[::]/"},
      {"http://[1::]/", "OK http://[1::]/"},
      {"http://[0001:0db8::0]:8080/", "OK http://[1:db8::]:8080/"},
      {"http://[0:0:0:0:0:0:13.1.68.3]/", "OK http://[::d01:4403]/"},
      {"http://[0:1:0:1:0:1:0:1]/", "OK http://[0:1:0:1:0:1:0:1]/"},
      {"http://[::127.0.0.0.1]/", "ERR invalid IPv6 address"},
      {"http://[0:1.23.23]/", "ERR invalid IPv6 address"},
      {"non-special://[1:2::3]:80/", "OK non-special://[1:2::3]:80/"},
      {"non-special://[:80/", "ERR invalid IPv6 address"},
      {"foo://u@[::1]:5/x", "OK foo://u@[::1]:5/x"},
      {"file://[::1]/x", "OK file://[::1]/x"},
  };
  expect_outcomes(cases);
}

TEST(UrlHosts, OpaqueHosts) {
  const Case cases[] = {
      {"foo://exa mple/", "ERR invalid domain character"},
      {"foo://a[b]/", "ERR invalid domain character"},
      {"foo://a\\b/", "ERR invalid domain character"},
      {"foo://a^b/", "ERR invalid domain character"},
      {"foo://a|b/", "ERR invalid domain character"},
      {"foo://a<b/", "ERR invalid domain character"},
      {"foo://a>b/", "ERR invalid domain character"},
      {"sc://\0/"sv, "ERR invalid domain character"},
      {"foo://EXAMPLE/", "OK foo://EXAMPLE/"},
      {"foo://a%b/", "OK foo://a%b/"},
      {"foo://b\u00FCcher/", "OK foo://b%C3%BCcher/"},
      {"foo://a\x01\x7f\"{}`b/", "OK foo://a%01%7F\"{}`b/"},
      // Opaque hosts are not percent-decoded before the check.
      {"asdf://%43|/", "ERR invalid domain character"},
      {"asdf://%43%7C/", "OK asdf://%43%7C/"},
      {"sc://\u00F1?x", "OK sc://%C3%B1?x"},
      {"foo://h", "OK foo://h"},
  };
  expect_outcomes(cases);
}

TEST(UrlPaths, DotSegmentsAndSeparators) {
  const Case cases[] = {
      {"https://example.com", "OK https://example.com/"},
      {"http://h?x", "OK http://h/?x"},
      {"http://h#x", "OK http://h/#x"},
      {"https://h/a/./b/../c/%2e%2E/d", "OK https://h/a/d"},
      {"http://h/..", "OK http://h/"},
      {"http://h/../../x", "OK http://h/x"},
      {"http://h/a/..", "OK http://h/"},
      {"http://h/a/.", "OK http://h/a/"},
      {"http://h/a/%2e.", "OK http://h/"},
      {"http://h/a/.%2E/b", "OK http://h/b"},
      {"http://h/a/..?q", "OK http://h/?q"},
      {"http://h/a/.#f", "OK http://h/a/#f"},
      {"http://h/a..b/.../.a", "OK http://h/a..b/.../.a"},
      {"http://h/%2e%2f..", "OK http://h/%2e%2f.."},
      {"http://h/a\\b\\..\\c", "OK http://h/a/c"},
      {"http://h//x//", "OK http://h//x//"},
      {"http://h/%zz", "OK http://h/%zz"},
      {"foo://h/a\\b", "OK foo://h/a\\b"},
      {"foo://h/a\\..\\b", "OK foo://h/a\\..\\b"},
      {"foo://h", "OK foo://h"},
      {"foo://h/", "OK foo://h/"},
      {"foo://h/a/../b", "OK foo://h/b"},
      {"foo://h/..", "OK foo://h/"},
      {"foo:/a/./b/..", "OK foo:/a/"},
      {"foo:/", "OK foo:/"},
      {"foo:/?q", "OK foo:/?q"},
      // A host-less path starting with "//" is written with a "/." prefix.
      {"foo:/.//x", "OK foo:/.//x"},
      {"foo:/..//x", "OK foo:/.//x"},
      {"foo:////x", "OK foo:////x"},
      {"http://example.com////../..", "OK http://example.com//"},
      {"http://example.com/foo/bar//..", "OK http://example.com/foo/bar/"},
      {"http://example.com/foo/%2e./%2e%2e/.%2e/%2e.bar", "OK http://example.com/%2e.bar"},
      {"http://example.com/\u2025/foo", "OK http://example.com/%E2%80%A5/foo"},
  };
  expect_outcomes(cases);
}

TEST(UrlPercentEncoding, PerComponentSets) {
  const Case cases[] = {
      {"https://example.com/a b/c\"d<e>f`g{h}i|j^k",
       "OK https://example.com/a%20b/c%22d%3Ce%3Ef%60g%7Bh%7Di|j%5Ek"},
      {"https://example.com/?a b\"c<d>e'f#g h\"i<j>k`l",
       "OK https://example.com/?a%20b%22c%3Cd%3Ee%27f#g%20h%22i%3Cj%3Ek%60l"},
      {"foo://h/?a'b", "OK foo://h/?a'b"},
      {"foo://h/?a b\"<>`{}", "OK foo://h/?a%20b%22%3C%3E`{}"},
      {"https://example.com/\u00E9", "OK https://example.com/%C3%A9"},
      {"http://h/\u00E4?\u00E4#\u00E4", "OK http://h/%C3%A4?%C3%A4#%C3%A4"},
      {"https://example.com#frag ment", "OK https://example.com/#frag%20ment"},
      {"http://h/`{}^|", "OK http://h/%60%7B%7D%5E|"},
      {"http://h/?a#b#c", "OK http://h/?a#b#c"},
      {"http://h/?a?b", "OK http://h/?a?b"},
      {"http://h/\x01\x1f\x7f/%25%/~!$&'()*+,;=:@", "OK http://h/%01%1F%7F/%25%/~!$&'()*+,;=:@"},
      {"http://h/#a\0b"sv, "OK http://h/#a%00b"},
      {"http://h/?\U0001F642", "OK http://h/?%F0%9F%99%82"},
  };
  expect_outcomes(cases);
}

TEST(UrlOpaquePaths, Table) {
  const Case cases[] = {
      // Only a space that is the last code point before "?" or "#" is escaped.
      {"foo:\u00E4 ?\u00E4", "OK foo:%C3%A4%20?%C3%A4"},
      {"sc:a  #f", "OK sc:a %20#f"},
      {"sc:a b", "OK sc:a b"},
      {"sc:a b ", "OK sc:a b"},
      {"sc: ?x", "OK sc:%20?x"},
      {"sc:a \t#f", "OK sc:a%20#f"},
      {"sc:a ?b #c", "OK sc:a%20?b%20#c"},
      {"mailto:a@b", "OK mailto:a@b"},
      {"mailto:A B <c@d>?subject=x y#z z", "OK mailto:A B <c@d>?subject=x%20y#z%20z"},
      {"urn:isbn:0-486-27557-4", "OK urn:isbn:0-486-27557-4"},
      {"javascript:alert(1)\x01\x7f", "OK javascript:alert(1)%01%7F"},
      {"data:text/plain,a\x01\x7f"
       "b",
       "OK data:text/plain,a%01%7Fb"},
      {"foo:\\\\x\\..", "OK foo:\\\\x\\.."},
      {"foo:?#", "OK foo:?#"},
      {"sc::a@example.net", "OK sc::a@example.net"},
      {"wow:%NBD", "OK wow:%NBD"},
      {"about:/../", "OK about:/"},
  };
  expect_outcomes(cases);
}

TEST(UrlFile, Table) {
  const Case cases[] = {
      {"file:x", "OK file:///x"},
      {"file:", "OK file:///"},
      {"file:/x", "OK file:///x"},
      {"file:///x", "OK file:///x"},
      {"file:////x", "OK file:////x"},
      {"file:\\\\h\\x", "OK file://h/x"},
      {"file://localhost/x", "OK file:///x"},
      {"file://LOCALHOST/x", "OK file:///x"},
      {"file://%6Cocalhost/", "OK file:///"},
      {"file://C:/x", "OK file:///C:/x"},
      {"file://c|", "OK file:///c:"},
      {"file:///C|/x", "OK file:///C:/x"},
      {"file:C|/x", "OK file:///C:/x"},
      {"file:///C:/../..", "OK file:///C:/"},
      {"file:///a/../..", "OK file:///"},
      {"file:///x/C:/..", "OK file:///x/"},
      {"file://host/C:/x", "OK file://host/C:/x"},
      {"file://HOST/a b", "OK file://host/a%20b"},
      {"file:?q#f", "OK file:///?q#f"},
      {"file://h?x", "OK file://h/?x"},
      {"file://1.2.3.4/", "OK file://1.2.3.4/"},
      {"file://localhost////foo", "OK file://////foo"},
      {"file://localhost./x", "OK file://localhost./x"},
      {"file://loC\U0001D400\U0001D40B\U0001D407\U0001D428\U0001D42C\U0001D42D/usr/bin",
       "OK file:///usr/bin"},
      {"file:..?x", "OK file:///?x"},
      {"file:/.//p", "OK file:////p"},
      {"file://h/C|/..", "OK file://h/C:/"},
      {"file:///%2e/C|/x", "OK file:///C:/x"},
      {"file:///w|m", "OK file:///w|m"},
      {"file:C||/m/", "OK file:///C||/m/"},
      {"file://[1::8]/C:/", "OK file://[1::8]/C:/"},
      // Only a literal drive letter is taken out of the host position.
      {"file://C%7C/", "ERR invalid international domain name"},
      {"file://h:80/", "ERR invalid international domain name"},
      {"file://u@h/", "ERR invalid international domain name"},
      {"file://exa mple/", "ERR invalid international domain name"},
      {"file://1.2.3.256/", "ERR invalid IPv4 address"},
      {"file://[::1/", "ERR invalid IPv6 address"},
  };
  expect_outcomes(cases);
}

}  // namespace
}  // namespace zelk::url::testing
