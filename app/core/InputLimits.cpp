/*
 * Checks typed texts against their field limits and a built statement against the wire's byte
 * limit, returning the message to show or an empty string when everything fits.
 */
#include "InputLimits.h"

#include "TextCodec.h"

namespace InputLimits {

QString CheckFields(const std::vector<TField>& fields)
{
    for (const TField& field : fields) {
        const QString text = QString::fromStdString(field.text);
        // Fields are checked in the order given, and a NUL is tested before length, so a field
        // with both problems reports the NUL.
        if (text.contains(QChar(u'\0')))
            return QStringLiteral("“%1”中含有无法保存的空字符，请删除后再提交。").arg(field.caption);
        // size() counts UTF-16 units, so a character outside the basic plane counts as two.
        if (text.size() > field.maxChars)
            return QStringLiteral("“%1”最多 %2 个字，现有 %3 个字，请删减后再提交。")
                .arg(field.caption)
                .arg(field.maxChars)
                .arg(text.size());
    }
    return {};
}

std::size_t CodePageBytes(const std::string& utf8)
{
    return TextCodec::Utf8ToGbk(utf8).size();
}

QString CheckStatement(const std::string& statement)
{
    // Bytes are counted after conversion to GBK, where an ASCII character takes one byte. A
    // statement of exactly 65,535 bytes passes, and 65,536 is refused.
    const std::size_t bytes = CodePageBytes(statement);
    if (bytes <= static_cast<std::size_t>(kStatementBytes)) return {};
    return QStringLiteral("提交的内容过长（%1 字节，最多 %2 字节），请缩短说明等文字后再提交。")
        .arg(bytes)
        .arg(kStatementBytes);
}

}  // namespace InputLimits
