/*
 * Fetches a text file from the platform server's address and returns its decoded body only when
 * the exchange went through and the status was 2xx; otherwise it returns the empty text.
 */
#include "session/ServerTextFile.h"

#include "session/ServerAddress.h"
#include "platform/Codecs.h"
#include "platform/HttpTextFetch.h"

namespace vq {

QString fetchServerTextFile(const QString &path, std::stop_token stop)
{
    HttpTextFetchArgs args;
    args.url = ServerAddress::textFileUrl(path);
    args.stop = std::move(stop);
    const HttpResult result = httpTextFetch(args);
    // A transport failure, a redirect left unfollowed or an error status such as 404 or 500 all
    // give the empty text.
    if (!result.transportOk || result.status < 200 || result.status >= 300)
        return {};
    return decodeLocalText(result.body);
}

} // namespace vq
