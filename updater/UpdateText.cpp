/*
 * Text helpers shared by the manifest comparison and the engine: normalising and parsing date
 * texts, naming record sections, screening file names and building the summary line.
 */
#include "UpdateText.h"

#include <QRegularExpression>

QStringList Split(const QString& text, const QString& separator)
{
    QStringList pieces;
    QString rest = text;
    if (!separator.isEmpty()) {
        for (qsizetype at = rest.indexOf(separator); at >= 0; at = rest.indexOf(separator)) {
            // Empty pieces, from a leading separator or two separators in a row, are skipped; an
            // empty separator returns the whole text as one piece.
            if (at > 0) pieces << rest.left(at);
            rest.remove(0, at + separator.size());
        }
    }
    if (!rest.isEmpty()) pieces << rest;
    return pieces;
}

bool DataFormatUtility(const QString& value, QString& text)
{
    text.clear();
    if (value.isEmpty()) return true;
    // The first full stop cuts the text wherever it is, so "2010.5.6" leaves "2010", which
    // ParseDateText then cannot match.
    const qsizetype stop = value.indexOf(u'.');
    if (stop >= 0) {
        text = value.left(stop);
        return true;
    }
    QString slashless = value;
    slashless.replace(u'/', u'-');
    const QStringList pieces = Split(slashless, QStringLiteral("-"));
    // For example, "20100506" gives only one piece and fails.
    if (pieces.size() < 3) return false;
    QString month = pieces[1];
    if (month.size() == 1) month.prepend(u'0');
    text = pieces[0] + u'-' + month + u'-' + pieces.mid(2).join(u'-');
    return true;
}

std::optional<QDateTime> ParseDateText(const QString& text)
{
    static const QRegularExpression pattern(
        QStringLiteral(R"(^\s*(\d{4})-(\d{1,2})-(\d{1,2})(?:\s+(\d{1,2}):(\d{1,2})(?::(\d{1,2}))?)?\s*$)"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch()) return std::nullopt;
    // Missing time fields are captured as empty, which toInt reads as 0, so "2010-5-6" means
    // midnight. QDate and QTime then reject out-of-range values such as month 13.
    const auto field = [&match](int i) { return match.captured(i).toInt(); };
    const QDate date(field(1), field(2), field(3));
    const QTime time(field(4), field(5), field(6));
    if (!date.isValid() || !time.isValid()) return std::nullopt;
    return QDateTime(date, time, Qt::UTC);
}

QString DateTimeText(const QDateTime& time)
{
    return time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString RecordSection(const QString& name)
{
    QString section = name;
    return section.replace(u'.', u'_');
}

bool IsSafeFileName(const QString& name)
{
    if (name.isEmpty() || name == u'.' || name.contains(u'/') || name.contains(u'\\') ||
        name.contains(QStringLiteral(".."))) {
        return false;
    }
    for (const QChar c : name) {
        if (c.category() == QChar::Other_Control) return false;
    }
    return true;
}

QString DownloadSummary(int fetched, int failed)
{
    return QStringLiteral("%1 个文件下载失败，%2 个文件下载完成").arg(failed).arg(fetched);
}
