// Remote file comparison: which image files kept on the server are already
// on this computer. Local files are known by the MD5 of their first 4096
// bytes, the digest the Imager Agent puts into each stored file's name. A
// server copy may be removed only once a local copy is verified whole
// against the server's bytes (size and a digest of the whole file).
#ifndef ZEL_SYNC_UTILS_H
#define ZEL_SYNC_UTILS_H

#include <stddef.h>

#include <QHash>
#include <QObject>
#include <QString>

class SyncUtils : public QObject {
	Q_OBJECT
public:
	explicit SyncUtils(const QString &folder);
	~SyncUtils() override;

	// Empties the table, then digests every file of the folder and its
	// subfolders whose path does not end in ".log".
	void scan_local_files();
	// Digests one file; a file that cannot be opened is left out.
	void add_local_file(const QString &path);
	// The name carries a digest that no local file has.
	bool needs_download(const QString &remote_name) const;
	// The name carries a 32-character digest.
	bool name_has_md5(const QString &remote_name) const;
	// The local file whose partial digest the name carries; empty when none.
	QString local_path_of(const QString &remote_name) const;

	QString m_folder;
	QHash<QString, QString> m_local_md5;
};

// The digest part of a remote name: after the last "_", before the first "."
// that follows.
QString remote_name_digest(const QString &remote_name);
// MD5 of data's first 4096 bytes (or all, when shorter), 32 lower-case hex
// digits: the digest the agent writes into its file names.
QString md5_partial_of(const void *data, size_t size);
// MD5 of the whole data.
QString md5_whole_of(const void *data, size_t size);
// MD5 of the whole file; empty when it cannot be read.
QString md5_whole_file(const QString &path);
// The file at path holds exactly size bytes whose whole digest is md5_whole.
bool local_copy_matches(const QString &path, qint64 size, const QString &md5_whole);
// The file at path holds exactly these bytes (size and whole digest).
bool local_copy_verified(const QString &path, const void *data, size_t size);

#endif
