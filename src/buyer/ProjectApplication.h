#pragma once

#include "platform/ApiClient.h"

#include <QList>
#include <QString>
#include <stop_token>

namespace vq {

// Applying for a project that the catalogue does not have yet ("item_sq"), the country list
// the application names its country from ("shenhe"), and the keyword cut out of a pasted SMS.

// The keyword of an SMS text: what stands between its first "【" and the first "】" after
// it; when that is empty, what stands between the first "[" and the first "]" after it.
// Empty when neither pair holds anything.
QString keywordOf(const QString &smsText);

struct CountryChoice
{
    QString name;
    QString code;

    // name "-" code
    QString itemText() const;
};

// Every country the platform accepts. The reply's "code" is not examined: whatever list the
// reply carries is taken, and no reply gives no countries.
QList<CountryChoice> fetchCountries(const ApiClient &api, std::stop_token stop = {});

struct ProjectApplication
{
    QString kind; // "leixing": "短信" (receive) or "发短信" (send)
    QString keyword;
    QString smsTemplate; // "Template"
    QString name; // "entry_name": country "-" project name
    QString price; // "Project_price", as typed
};

// The text the user is shown when an application cannot be sent, checked in this order:
// country, project name, keyword, template. Empty when it can be sent.
QString applicationRefusal(
    const QString &country, const QString &projectName, const QString &keyword, const QString &smsTemplate);

// Posts the application; the reply's "msg" (empty when no reply arrived).
QString applyForProject(const ApiClient &api, const ProjectApplication &application, std::stop_token stop = {});

} // namespace vq
