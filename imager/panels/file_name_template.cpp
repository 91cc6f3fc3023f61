// Image saving: template expansion, names and the no-replace writer.
#include "file_name_template.h"
#include "safe_write.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QRegularExpression>
#include <QSet>
#include <QVector>

namespace {

const int name_max = 255;   // bytes of one file name
const int path_max = 4095;  // bytes of a path

QString fixed(double value, int decimals) {
	return QString::number(value, 'f', decimals);
}

// These are the decimals of a bare %E, and shorter exposures get more of them: 0.005 s gives 3 and
// "0.005", while 30 s gives 0 and "30".
int exposure_decimals(double seconds) {
	if (seconds < 0.001)
		return 4;
	if (seconds < 0.01)
		return 3;
	if (seconds < 0.1)
		return 2;
	if (seconds < 1)
		return 1;
	return 0;
}

void replace_exposure(QString &text, double exposure) {
	static const QRegularExpression digits("%(\\d)E");
	QSet<QString> found;
	auto it = digits.globalMatch(text);
	// The set holds each distinct %nE once, and each one is then replaced everywhere with n
	// decimals, where n can be 0 to 9.
	while (it.hasNext())
		found.insert(it.next().captured(0));
	for (const QString &placeholder : found)
		text.replace(placeholder, fixed(exposure, placeholder.at(1).digitValue()));
	text.replace("%E", fixed(exposure, exposure_decimals(exposure)));
}

void replace_temperature(QString &text, const capture_values &s) {
	static const QRegularExpression pattern("%(\\d?)T");
	for (;;) {
		QRegularExpressionMatch m = pattern.match(text);
		if (!m.hasMatch())
			return;
		// Each pass handles only the first match, and the digit is capped at 5 decimals. The loop
		// ends because no replacement holds a "%".
		int decimals = m.captured(1).isEmpty() ? 0 : qMin(m.captured(1).toInt(), 5);
		QString value = s.cooler_on && s.temperature_settable ? fixed(s.temperature, decimals) : QString("NA");
		text.replace(m.capturedStart(), m.capturedLength(), value);
	}
}

// The largest number that names of folder show right after prefix, with the
// extension at their end (0 when none).
long long largest_index(const QString &folder, const QString &prefix, const QString &extension) {
	QRegularExpression pattern("^" + QRegularExpression::escape(prefix) + "(\\d+).*" + QRegularExpression::escape(extension) + "$");
	long long largest = 0;
	const QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Unsorted);
	for (const QString &name : names) {
		QRegularExpressionMatch m = pattern.match(name);
		if (!m.hasMatch())
			continue;
		bool ok = false;
		// At most 18 digits are read, and these always fit a long long, so a longer number counts
		// by its first 18 digits instead of failing to convert.
		long long n = m.captured(1).left(18).toLongLong(&ok);
		if (ok && n > largest)
			largest = n;
	}
	return largest;
}

void replace_index(QString &text, const QString &folder, const QString &extension) {
	static const QRegularExpression bare("%I");
	static const QRegularExpression numbered("%(\\d)I");
	text.replace(bare, "%3I");
	QRegularExpressionMatch first = numbered.match(text);
	if (!first.hasMatch())
		return;
	int n = first.captured(1).toInt();
	// Widths outside 1 to 5 (%0I, %6I to %9I) fall back to 3. arg pads to at least the width and
	// keeps longer numbers whole.
	int width = n >= 1 && n <= 5 ? n : 3;
	// The prefix as it will stand in the file name: a "%" left in it becomes "_".
	QString prefix = text.left(first.capturedStart());
	prefix.replace('%', '_');
	// All other placeholders are expanded before this, so the prefix is the final text before the
	// index. With "M31_%3I" and "M31_007_a001.fits" in the folder, the largest is 7 and the index
	// reads "008".
	long long next = largest_index(folder, prefix, extension) + 1;
	text.replace(first.capturedStart(), first.capturedLength(), QString("%1").arg(next, width, 10, QChar('0')));
	for (;;) {
		QRegularExpressionMatch m = numbered.match(text);
		if (!m.hasMatch())
			return;
		int k = m.captured(1).toInt();
		// Only the first %nI gets the folder's next index; any later one becomes 1 padded to its
		// width, so %3I gives "001".
		QString value = k >= 1 && k <= 5 ? QString(k - 1, '0') + "1" : QString("001");
		text.replace(m.capturedStart(), m.capturedLength(), value);
	}
}

// Cuts text so that its UTF-8 form has at most bytes bytes, never inside a
// character.
QString cut_utf8(const QString &text, int bytes) {
	QString cut = text;
	while (!cut.isEmpty() && cut.toUtf8().size() > bytes) {
		cut.chop(1);
		// After a low surrogate is dropped, its high surrogate goes too, so a character outside
		// the BMP is never split.
		if (!cut.isEmpty() && cut.at(cut.size() - 1).isHighSurrogate())
			cut.chop(1);
	}
	return cut;
}

} // namespace

QString sanitize_file_name(const QString &name) {
	static const QString allowed = "-_. ()[]{}+=@#$%&!~^";
	QString out;
	// Working on code points keeps a character outside the BMP whole; non-ASCII code points
	// survive only as letters or digits of any script.
	const QVector<uint> points = name.toUcs4();
	for (uint c : points) {
		bool ok = c < 128 ? (isalnum((int)c) || allowed.contains(QChar(c))) : QChar::isLetterOrNumber(c);
		if (ok)
			out += QString::fromUcs4(&c, 1);
		else
			out += '_';
	}
	return out;
}

QString safe_file_extension(const char *format) {
	static const QRegularExpression pattern("^\\.[A-Za-z0-9]{1,8}$");
	QString text = QString::fromLatin1(format ? format : "");
	return pattern.match(text).hasMatch() ? text : QString(".bin");
}

char file_name_period(const QDateTime &now) {
	return now.time().hour() < 12 ? 'a' : 'p';
}

QString expand_file_name_template(const QString &file_template, const capture_values &s, const QDateTime &now, const QString &folder,
	const QString &extension) {
	QString text = file_template.isEmpty() ? QString(FILE_NAME_DEFAULT_TEMPLATE) : file_template;
	QString object = s.object.trimmed();
	// Empty values become "unknown", "Light" and "NA". The object and filter are trimmed first;
	// the frame type is not.
	text.replace("%o", sanitize_file_name(object.isEmpty() ? QString("unknown") : object));
	text.replace("%F", sanitize_file_name(s.frame_type.isEmpty() ? QString("Light") : s.frame_type));
	QString filter = s.filter.trimmed();
	text.replace("%C", sanitize_file_name(filter.isEmpty() ? QString("NA") : filter));
	replace_exposure(text, s.exposure);
	replace_temperature(text, s);
	text.replace("%-D", now.toString("yyyy-MM-dd"));
	text.replace("%.D", now.toString("yyyy.MM.dd"));
	text.replace("%D", now.toString("yyyyMMdd"));
	text.replace("%-H", now.toString("HH-mm-ss"));
	text.replace("%.H", now.toString("HH.mm.ss"));
	text.replace("%H", now.toString("HHmmss"));
	text.replace("%R", QString("%1x%2").arg(s.width).arg(s.height));
	text.replace("%B", s.bin_x == s.bin_y ? QString("BIN%1").arg(s.bin_x) : QString("BIN%1x%2").arg(s.bin_x).arg(s.bin_y));
	text.replace("%G", QString::number(s.gain));
	text.replace("%O", QString::number(s.offset));
	text.replace("%P", s.focuser_present ? QString::number(s.focuser_position) : QString("NA"));
	replace_index(text, folder, extension);
	// This sweep runs last, so a "%" of an unknown code or of a value becomes "_", as do path
	// separators that would put the name in another folder.
	text.replace('%', '_');
	text.replace('/', '_');
	text.replace('\\', '_');
	return text;
}

QString remote_file_base_name(const QString &name) {
	// This takes the last component after both "/" and "\". "." and ".." name folders, so they
	// give an empty result.
	QString base = name.section('/', -1).section('\\', -1);
	if (base == "." || base == "..")
		return QString();
	int dot = base.lastIndexOf('.');
	if (dot >= 0)
		base.truncate(dot);
	int under = base.lastIndexOf('_');
	if (under >= 0 && base.size() - under - 1 == 32)
		base.truncate(under);
	// Both index forms are removed: "M31_idx_3I" and "M31_idx042" each leave "M31".
	if (base.endsWith("_3I")) {
		QString cut = base.left(base.size() - 3);
		if (cut.endsWith("_idx"))
			base = cut.left(cut.size() - 4);
	}
	static const QRegularExpression index("_idx\\d{3}$");
	under = base.lastIndexOf('_');
	if (under >= 0 && index.match(base.mid(under)).hasMatch())
		base.truncate(under);
	return sanitize_file_name(base);
}

bool write_image_file(const QString &folder, const QString &name, char period, const QString &extension, const void *data, size_t size,
	QString *path, QString *error) {
	QString dir = folder.endsWith('/') ? folder : folder + '/';
	// The name's room excludes "_a000" and the extension, plus 4 more bytes because the counter
	// can grow from 3 to 7 digits (1000000). With ".fits" the name keeps at most 241 bytes.
	int fixed_part = QString("_a000").size() + extension.toUtf8().size();
	int room = qMin(name_max - fixed_part - 4, path_max - dir.toUtf8().size() - fixed_part - 4);
	QString base = cut_utf8(name, qMax(room, 0));
	*path = dir + base + "_" + QChar(period) + "001" + extension;
	if (room < 0 || (size > 0 && !data)) {
		*error = room < 0 ? "the folder name is too long" : "no data";
		return false;
	}
	std::string temp;
	// The data go first to a temporary file whose name starts with ".zel-save-" in the target
	// folder; if that fails, its errno is the reason given.
	if (!write_temporary_file((dir + ".zel-save-").toStdString(), data, size, &temp)) {
		*error = QString::fromLocal8Bit(strerror(errno));
		return false;
	}
	int saved = 0;
	// Counters are tried from 001 upward. An existing name (EEXIST) moves on to the next counter,
	// and any other error stops at once.
	for (int counter = 1; counter <= 1000000; counter++) {
		*path = dir + base + QString("_%1%2").arg(period).arg(counter, 3, 10, QChar('0')) + extension;
		if (claim_file_name(temp.c_str(), path->toUtf8().constData()))
			return true;
		saved = errno;
		if (saved != EEXIST)
			break;
	}
	// The temporary file is removed here only on failure, and the reason is that of the last
	// attempt.
	unlink(temp.c_str());
	*error = QString::fromLocal8Bit(strerror(saved));
	return false;
}
