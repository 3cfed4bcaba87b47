#pragma once
// What the three publishing windows (cargo source, vehicle source, special line) check, send and
// keep, without their widgets: the fixed lists, the input checks in the order the user meets
// them, the INSERT sent to the server and the short copy kept in the local cache (the windows
// send them through TServerCall). Every value reaches SQL through SqlText; a
// value that must stand unquoted and is not a number builds no statement. Texts are UTF-8.
#include <QString>
#include <QStringList>

#include <optional>
#include <string>

enum class TPublishKind { Source, Car, Special };

namespace PublishQueries {

// T_Item classes of the lists.
inline constexpr int kGoodsNameClass = 4;
inline constexpr int kResendClass = 13;
inline constexpr int kCargoTypeClass = 7;
inline constexpr int kPackWayClass = 23;

QStringList SourcePhrases();
QStringList CarPhrases();
QStringList SpecialPhrases();
// "请选择重发次数", "重发10次", "重发20次", "重发30次".
QStringList ResendCountTexts();

// ItemName of every T_Item row of the class in the cache, in the order the cache returns them.
QStringList ItemNames(int classId);

// The resend count sent for the selected entry of the count list: "0", "10", "20", "30"; empty
// for no selection (a typed text).
std::string ResendCountValue(int index);
// The entry selected for a loaded RefreshNum: 10, 20, 30 -> 1, 2, 3; anything else 0.
int ResendCountIndex(const std::string& refreshNum);

// A multi-line text as it is stored: lines joined with CR LF.
std::string StoredLines(const QString& plainText);
// A stored text for a plain-text edit: CR LF and lone CR become line feeds.
QString ShownLines(const std::string& stored);

// "SELECT * FROM T_SourceInformation Where 1=1 AND InforId=" + id (T_CarInformation by InforId,
// T_SpecialLine by Sid); nothing unless the id is a number.
std::optional<std::string> LoadQuery(TPublishKind kind, const std::string& recordId);
// "delete from T_SourceInformation where InforId = " + id (and so on); nothing unless a number.
std::optional<std::string> DeleteStatement(TPublishKind kind, const std::string& recordId);

// ---- Cargo source

// The texts of the window's fields as typed; checks and statements trim them.
struct TSourceInput {
    std::string goodsName;
    std::string startId;
    std::string endId;
    std::string contact;
    std::string mobile;
    std::string phone;
    std::string remark;        // StoredLines of the description
    std::string resendItemId;  // ItemId of the automatic-resend text, or empty
    std::string resendCount;   // ResendCountValue of the selection
};
// The message of the first check that fails; empty when all pass. After the required fields come
// the lengths and NUL characters of every text (InputLimits), each named by its caption.
QString CheckSource(const TSourceInput& input);
// now: the time text sent for Addtime and InsertTime.
std::string SourceStatement(const TSourceInput& input, const std::string& userId, const std::string& now);
// The short copy for the local cache; now: DateTimeText of the time.
std::string SourceCacheCopy(const std::string& newId, const TSourceInput& input, const std::string& userId,
                            const std::string& now);

// ---- Vehicle source

struct TCarInput {
    std::string title;
    std::string startId;
    std::string endId;
    std::string contact;
    std::string mobile;  // the field "手机："
    std::string phone;   // the field "联系电话："
    std::string remark;
    std::string resendItemId;
    std::string resendCount;
};
QString CheckCar(const TCarInput& input);
std::string CarStatement(const TCarInput& input, const std::string& userId, const std::string& now);
std::string CarCacheCopy(const std::string& newId, const TCarInput& input, const std::string& userId,
                         const std::string& now);

// ---- Special line

struct TSpecialInput {
    std::string lineName;
    std::string startId;
    std::string endId;
    std::string startUrl;  // sent as typed
    std::string arrivedUrl;
    std::string startMan;
    std::string arrivedMan;
    std::string startPhone;  // sent as typed; checked trimmed
    std::string arrivedPhone;
    std::string startMobile;
    std::string arrivedMobile;
    std::string cargoTypeId;  // ItemId of the cargo-type text, or empty
    std::string packWayId;    // ItemId of the consolidation text, or empty
    std::string price;        // sent as in the edit
    std::string takeTime;
    std::string requirement;
    std::string pass;
    std::string remark;
};
QString CheckSpecial(const TSpecialInput& input);
// bareNumbers (a new entry): UserId, CargoType and PackWay stand unquoted, and the statement is
// refused unless all three are numbers. A change quotes all twenty values.
std::optional<std::string> SpecialStatement(const TSpecialInput& input, const std::string& userId,
                                            const std::string& addTime, bool bareNumbers);

}  // namespace PublishQueries
