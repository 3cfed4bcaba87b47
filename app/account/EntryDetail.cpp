/*
 * Opens a board entry's detail window from the entry's kind code and id. The kind picks the window
 * class, and the publisher is looked up in the local cache by the same kind and id.
 */
#include "EntryDetail.h"

#include "CacheDb.h"
#include "SqlText.h"
#include "VxMisc.h"
#include "WindowOpeners.h"

namespace EntryDetail {

namespace {

bool WholeNumber(const std::string& text)
{
    // A whole number is IsSqlNumber text with no decimal point, so "12" passes and "12.0" does
    // not.
    return IsSqlNumber(text) && text.find('.') == std::string::npos;
}

}  // namespace

QString WindowOf(const QString& kind)
{
    if (kind == QLatin1String(kCargo)) return QStringLiteral("TFrmSourceDetail");
    if (kind == QLatin1String(kVehicle)) return QStringLiteral("TFrmCarSourceDetail");
    if (kind == QLatin1String(kSpecialLine)) return QStringLiteral("TFrmSpeciaDetail");
    return {};
}

std::string CachedPublisher(const QString& kind, const std::string& recordId)
{
    const std::string id = TrimText(recordId);
    if (!WholeNumber(id)) return {};
    std::string query;
    if (kind == QLatin1String(kCargo))
        query = "select UserId from T_SourceInformation where InforId=" + id;
    else if (kind == QLatin1String(kVehicle))
        query = "select UserId from T_CarInformation where InforId=" + id;
    else if (kind == QLatin1String(kSpecialLine))
        query = "select UserId from T_SpecialLine where Sid=" + id;
    else
        return {};
    // Only the first matching row is read.
    const auto table = QueryCacheTable(query + " limit 0,1");
    return table ? TrimText(table->FieldByName("UserId")) : std::string();
}

bool Open(QWidget* owner, const QString& kind, const QString& recordId)
{
    const QString window = WindowOf(kind);
    const std::string id = TrimText(recordId.toStdString());
    // A publisher that cannot be found does not stop the window; it opens with an empty
    // PublisherUserId.
    if (window.isEmpty() || !WholeNumber(id)) return false;
    return WindowOpeners::Open(
        window, owner,
        {{QStringLiteral("RecordId"), QString::fromStdString(id)},
         {QStringLiteral("PublisherUserId"), QString::fromStdString(CachedPublisher(kind, id))}});
}

}  // namespace EntryDetail
