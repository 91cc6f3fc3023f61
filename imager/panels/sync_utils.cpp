/*
 * Keeps a table from each local file's partial digest to its path under one folder, and answers
 * whether names from the server carry a digest already present here. scan_local_files walks the
 * folder tree and add_local_file digests each file into m_local_md5. The name queries pull the
 * digest out of a remote name with remote_name_digest and look it up. The free functions hash
 * whole buffers and files, so a local copy can be checked by size and full MD5.
 */
#include "sync_utils.h"

#include <stdio.h>

#include <QCryptographicHash>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include "indigo_base.h"

SyncUtils::SyncUtils(const QString &folder) : m_folder(folder) {
}

SyncUtils::~SyncUtils() {
}

void SyncUtils::scan_local_files() {
	// The table is rebuilt from scratch. When two files share a digest, QHash::insert keeps the
	// one found later.
	m_local_md5.clear();
	QDirIterator it(m_folder, QStringList() << "*", QDir::Files, QDirIterator::Subdirectories);
	while (it.hasNext()) {
		QString path = it.next();
		if (!path.endsWith(".log"))
			add_local_file(path);
	}
}

// Paths of any length are opened (the file name is never cut).
void SyncUtils::add_local_file(const QString &path) {
	QByteArray name = path.toUtf8();
	FILE *file = fopen(name.constData(), "rb");
	if (!file)
		return;
	// 33 bytes hold 32 hex characters plus the terminating NUL.
	char digest[33] = "";
	bool ok = indigo_md5_file_partial(digest, file, 4096);
	fclose(file);
	if (!ok)
		return;
	m_local_md5.insert(QString::fromLatin1(digest), path);
	indigo_debug("%s -> %s", digest, name.constData());
}

QString remote_name_digest(const QString &remote_name) {
	// Example: "a_b_0123.fits" gives "0123". A name without "_" is used whole up to its first ".".
	QString last = remote_name.split('_', Qt::KeepEmptyParts).last();
	return last.split('.', Qt::KeepEmptyParts).first();
}

bool SyncUtils::needs_download(const QString &remote_name) const {
	QString digest = remote_name_digest(remote_name);
	return digest.size() == 32 && !m_local_md5.contains(digest);
}

bool SyncUtils::name_has_md5(const QString &remote_name) const {
	return remote_name_digest(remote_name).size() == 32;
}

QString SyncUtils::local_path_of(const QString &remote_name) const {
	QString digest = remote_name_digest(remote_name);
	return digest.size() == 32 ? m_local_md5.value(digest) : QString();
}

QString md5_partial_of(const void *data, size_t size) {
	return md5_whole_of(data, size < 4096 ? size : 4096);
}

QString md5_whole_of(const void *data, size_t size) {
	QCryptographicHash hash(QCryptographicHash::Md5);
	const char *p = (const char *)data;
	// addData takes an int length: feed large buffers in pieces.
	while (size > 0) {
		// Pieces are at most 2^30 bytes, so a 3 GiB buffer is fed in three pieces and each length
		// fits addData's int.
		int n = size > (1u << 30) ? (1 << 30) : (int)size;
		hash.addData(p, n);
		p += n;
		size -= (size_t)n;
	}
	return QString::fromLatin1(hash.result().toHex());
}

QString md5_whole_file(const QString &path) {
	QFile file(path);
	if (!file.open(QIODevice::ReadOnly))
		return QString();
	QCryptographicHash hash(QCryptographicHash::Md5);
	// addData on the open file reads it to the end and returns false on a read failure, which
	// becomes an empty result.
	if (!hash.addData(&file))
		return QString();
	return QString::fromLatin1(hash.result().toHex());
}

bool local_copy_matches(const QString &path, qint64 size, const QString &md5_whole) {
	QFileInfo info(path);
	// The cheap checks on type, size and digest length come first, so the whole file is hashed
	// only when its size already matches.
	if (!info.isFile() || info.size() != size || md5_whole.size() != 32)
		return false;
	return md5_whole_file(path) == md5_whole;
}

bool local_copy_verified(const QString &path, const void *data, size_t size) {
	if (!data)
		return false;
	return local_copy_matches(path, (qint64)size, md5_whole_of(data, size));
}
