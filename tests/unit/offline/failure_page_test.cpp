/*
 * Checks the HTML page shown in place of a site that failed to load: each kind of failure has its
 * own message, and each page's script can go back to the failed address.
 */
#include "ombrel/offline/failure_page.h"

#include <gmock/gmock.h>

namespace ombrel::offline {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

TEST(FailurePage, SaysWhatHappenedAndRetriesTheFailedAddress) {
  const auto network = failure_page(FailureKind::Network, "https://app.example/home", "Varnek");
  EXPECT_THAT(network, HasSubstr("Cannot connect to Varnek"));
  EXPECT_THAT(network, HasSubstr("location.replace(\"https://app.example/home\")"));
  const auto certificate =
      failure_page(FailureKind::Certificate, "https://app.example/home", "Varnek");
  EXPECT_THAT(certificate, HasSubstr("The connection to Varnek is not secure"));
  EXPECT_THAT(certificate, HasSubstr("location.replace(\"https://app.example/home\")"));
  const auto crashed = failure_page(FailureKind::Crashed, "https://app.example/home", "Varnek");
  EXPECT_THAT(crashed, HasSubstr("Varnek has stopped responding"));
  EXPECT_THAT(crashed, HasSubstr("location.replace(\"https://app.example/home\")"));
}

// The address comes from the network and the name from the build: neither may become markup or
// end the page's script.
TEST(FailurePage, EscapesTheAddressAndTheName) {
  const auto page =
      failure_page(FailureKind::Network, "https://x.example/</script><script>alert(1)</script>\"'",
                   "<b>Var&nek</b>");
  EXPECT_THAT(page, Not(HasSubstr("</script><script>alert")));
  EXPECT_THAT(page, HasSubstr("\\u003c/script>\\u003cscript>alert(1)\\u003c/script>\\\"'"));
  // The name goes into markup instead, so it is escaped with HTML entities: "&" turns into
  // "&amp;".
  EXPECT_THAT(page, HasSubstr("&lt;b&gt;Var&amp;nek&lt;/b&gt;"));
  EXPECT_THAT(page, Not(HasSubstr("<b>")));
}

}  // namespace
}  // namespace ombrel::offline
