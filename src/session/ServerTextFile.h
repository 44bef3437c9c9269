#pragma once

#include <QString>

#include <stop_token>

namespace vq {

// The body of a plain text file on the platform server ("/yuming.txt", "/banben.txt",
// "/kashangbanben.txt"), taken as local code-page text up to its first zero byte. Empty when
// the exchange failed or the server answered with an error status: an error page is not the
// file's content.
QString fetchServerTextFile(const QString &path, std::stop_token stop = {});

} // namespace vq
