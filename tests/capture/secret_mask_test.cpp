#include "capture/secret_mask.h"

#include <gtest/gtest.h>

#include <string>

using namespace tillwire;

namespace {

struct Case {
  std::string text;
  std::string masked;
};

// Card numbers show their first 6 and last 4 digits, their separators where
// they were; digits that are no card number stay.
TEST(MaskSecrets, MasksCardNumbers) {
  const Case cases[] = {
      {"PAY 4111 1111 1111 1111 OK", "PAY 4111 11** **** 1111 OK"},
      {"CARD 5555-5555-5555-4444", "CARD 5555-55**-****-4444"},
      {"4111 1111-1111 1111", "4111 11**-**** 1111"},
      {"PAN=4111111111111111", "PAN=411111******1111"},
      {"AMEX 378282246310005.", "AMEX 378282*****0005."},
      {"13 digits 4222222222222", "13 digits 422222***2222"},
      {"19 digits 6304000000000000000", "19 digits 630400*********0000"},
      {"19 digits 6221 2600 0000 0000 001", "19 digits 6221 26** **** ***0 001"},
      // A card number followed by one more group: the card's groups pass.
      {"4111 1111 1111 1111 12", "4111 11** **** 1111 12"},
      // Fails the Luhn check.
      {"REF 4111111111111112", "REF 4111111111111112"},
      {"REF 4111 1111 1111 1112", "REF 4111 1111 1111 1112"},
      {"1234567890123", "1234567890123"},
      // Too short, too long.
      {"411111111111", "411111111111"},
      {"41111111111111111111", "41111111111111111111"},
      // Separators that are not single blanks or dashes.
      {"4111  1111 1111 1111", "4111  1111 1111 1111"},
      {"4111/1111/1111/1111", "4111/1111/1111/1111"},
  };
  for (const Case& c : cases) EXPECT_EQ(MaskSecrets(c.text), c.masked) << c.text;
}

// The value after a credential key reads "***" up to '&', ';', a blank or
// the line's end.
TEST(MaskSecrets, MasksTheValuesOfCredentialKeys) {
  const Case cases[] = {
      {"GET /login?user=alice&pass=hunter2 HTTP/1.1",
       "GET /login?user=alice&pass=*** HTTP/1.1"},
      {"password: hunter2; next", "password: ***; next"},
      {"PWD = hun ter", "PWD = *** ter"},
      {"passwd=abc&lang=en", "passwd=***&lang=en"},
      {"Secret:abc", "Secret:***"},
      {"token=abc", "token=***"},
      {"auth: abc", "auth: ***"},
      {"ApiKey=abc", "ApiKey=***"},
      {"key = abc", "key = ***"},
      {"api_key=abc;user=x", "api_key=***;user=x"},
      {"X-Auth-Token: abc", "X-Auth-Token: ***"},
      {"a=1&pass=", "a=1&pass=***"},
      {"pass=a\tb", "pass=***\tb"},
      // A key in quotes; a value in quotes, to its closing quote.
      {R"({"password": "hunter 2", "user": "bob"})", R"({"password": "***", "user": "bob"})"},
      {"{'token':'abc", "{'token':'***"},
      // Not a whole word, or no '=' or ':' after it.
      {"keyboard=us bypass=1 passenger: 2", "keyboard=us bypass=1 passenger: 2"},
      {"2pass=x", "2pass=x"},
      {"my pass word", "my pass word"},
      {"Forgot your password?", "Forgot your password?"},
  };
  for (const Case& c : cases) EXPECT_EQ(MaskSecrets(c.text), c.masked) << c.text;
}

// PASS, AUTH and LOGIN at a line's start: the rest of the line, the user of
// LOGIN too. The Authorization header's value.
TEST(MaskSecrets, MasksLineCommandsAndTheAuthorizationHeader) {
  const Case cases[] = {
      {"PASS hunter2", "PASS ***"},
      {"pass  hunter 2", "pass  ***"},
      {"AUTH PLAIN AGFsaWNlAGh1bnRlcjI=", "AUTH ***"},
      {"AUTH Sup3rS3cret", "AUTH ***"},
      {"login alice hunter2", "login ***"},
      {"LOGIN\t\"a b\" \"c d\"", "LOGIN\t***"},
      {"USER alice\r\nPASS hunter2\r\nSTAT", "USER alice\r\nPASS ***\r\nSTAT"},
      {"Authorization: Basic dXNlcjpwYXNz", "Authorization: ***"},
      {"proxy-authorization:Bearer abc def", "proxy-authorization:***"},
      {"GET / HTTP/1.1\r\nAuthorization: Bearer x\r\nHost: a",
       "GET / HTTP/1.1\r\nAuthorization: ***\r\nHost: a"},
      // Not at a line's start, not followed by a blank, another word.
      {"Please LOGIN now", "Please LOGIN now"},
      {"PASS", "PASS"},
      {"PASSED 3 of 4", "PASSED 3 of 4"},
      {"AUTHOR Jane", "AUTHOR Jane"},
  };
  for (const Case& c : cases) EXPECT_EQ(MaskSecrets(c.text), c.masked) << c.text;
}

TEST(MaskSecrets, LeavesHarmlessLinesAlone) {
  for (const std::string text :
       {"", "HARBOUR STREET DELI", "TOTAL 12.50", "KITCHEN  Order 57                  Table",
        "GET /stock/export.csv HTTP/1.1", "Tel. 0171 1234567 VAT 123456789", ".@Receipt.",
        "2024-01-31 12:30:15", "Monkey: 2  Donkey=3"}) {
    EXPECT_EQ(MaskSecrets(text), text);
  }
}

// Masked before the cut, with what follows the cut as context: a card number
// or a value across the cut shows nothing that the whole would not, and text
// after the cut never comes into view.
TEST(MaskSecrets, MasksBeforeTheCut) {
  const std::string x30(30, 'x');
  const struct {
    std::string text;
    std::string shown;  // the first 40 characters' masked text
  } cases[] = {
      // Cut first, "4111 1111 1111 111" would be 15 digits failing the check.
      {"Paid with card number 4111 1111 1111 1111 thank you",
       "Paid with card number 4111 11** **** 111"},
      {x30 + "5555-5555-5555-4444", x30 + "5555-55**-"},
      {x30 + "4111111111111111", x30 + "411111****"},
      {std::string(39, 'x') + "4111111111111111", std::string(39, 'x') + "4"},
      // A key before the cut, its value across it; "***" cut with the line.
      {std::string(33, 'x') + "&pass=hunter2", std::string(33, 'x') + "&pass=*"},
      {std::string(20, 'x') + " pass=hunter2-and-more-and-more",
       std::string(20, 'x') + " pass=***"},
      {"Authorization: Basic dXNlcjpwYXNzd29yZA==dXNlcjpwYXNz", "Authorization: ***"},
      {"PASS " + std::string(50, 'h'), "PASS ***"},
      // The masked value is shorter, but what follows the cut stays out.
      {"token=abcdefghijklmnopqrstuvwxyz0123456789 LATER 4111 1111", "token=***"},
      // Secrets past the cut only.
      {std::string(40, 'x') + " pass=hunter2", std::string(40, 'x')},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MaskSecrets(c.text, 40), c.shown) << c.text;
    EXPECT_EQ(MaskSecrets(c.text, 40), MaskSecrets(c.text).substr(0, c.shown.size())) << c.text;
  }
}

}  // namespace
