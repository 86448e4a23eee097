// Trust in the system's own certificate store, for connections given no CA file.
#pragma once

// Declared only, so that the HTTP client need not parse Asio.
namespace boost::asio::ssl {
class context;
}
namespace boost::system {
class error_code;
}

namespace tarnwick::platform {

// Makes `context` trust the system's root certificates: OpenSSL's default paths on POSIX; on
// Windows the current user's ROOT store, which includes the machine's.
void trustSystemRoots(boost::asio::ssl::context& context, boost::system::error_code& error);

// The CURLOPT_SSL_OPTIONS bits with which libcurl trusts the same roots.
long curlSystemRootOptions();

}  // namespace tarnwick::platform
