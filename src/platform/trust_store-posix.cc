#include <boost/asio/ssl/context.hpp>

#include "platform/trust_store.h"

namespace tarnwick::platform {

void trustSystemRoots(boost::asio::ssl::context& context, boost::system::error_code& error) {
  context.set_default_verify_paths(error);
}

// libcurl and OpenSSL find the system's CA file themselves.
long curlSystemRootOptions() { return 0; }

}  // namespace tarnwick::platform
