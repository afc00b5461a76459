// The limits every order is fetched within, from the environment, read
// once: the time limits (whole seconds) and the size of a page.
#include <cstring>

#include "httpget.h"
#include "platform/dos.h"

namespace {

constexpr long kConnectTimeoutSeconds = 30;
constexpr long kTotalTimeoutSeconds = 300;
// A server that accepted and then sends nothing would otherwise hold the
// run for the whole total time.
constexpr long kStallSeconds = 30;
constexpr long kMaxTimeoutSeconds = 86400;
// The largest page, decoded, that is stored: what a server sends beyond
// it would only fill the disk.
constexpr long long kDefaultMaxSize = 64LL * 1024 * 1024;
constexpr long long kLargestMaxSize = 1LL << 40;

// The environment variable name as a whole number of units from 1 to
// largest, or fallback when it is not set; any other value ends the
// program.
long long number_from_environment(const char* name, long long fallback, long long largest,
                                  const char* units) {
  const char* value = dos_getenv(name);
  if (value == nullptr || value[0] == '\0') return fallback;
  long long number = 0;
  for (const char* p = value; *p != '\0' && number <= largest; ++p) {
    if (*p < '0' || *p > '9')
      number = largest + 1;
    else
      number = number * 10 + (*p - '0');
  }
  if (number < 1 || number > largest)
    fail(kExitLocalError, "%s=%s: not a number of %s from 1 to %lld", name, value, units, largest);
  return number;
}

long limit_from_environment(const char* name, long fallback) {
  return static_cast<long>(number_from_environment(name, fallback, kMaxTimeoutSeconds, "seconds"));
}

}  // namespace

Settings read_settings() {
  Settings settings;
  settings.limits = {
      limit_from_environment("HTTPGET_CONNECT_TIMEOUT", kConnectTimeoutSeconds),
      limit_from_environment("HTTPGET_TIMEOUT", kTotalTimeoutSeconds),
      limit_from_environment("HTTPGET_STALL_TIMEOUT", kStallSeconds),
  };
  settings.max_size =
      number_from_environment("HTTPGET_MAX_SIZE", kDefaultMaxSize, kLargestMaxSize, "bytes");
  if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
    fail(kExitLocalError, "cannot start libcurl");
  const curl_version_info_data* version = curl_version_info(CURLVERSION_NOW);
  settings.watch_tls =
      version->ssl_version != nullptr && std::strncmp(version->ssl_version, "OpenSSL", 7) == 0;
  return settings;
}
