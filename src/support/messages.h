// Every text of ZEB's own that a user reads: the console messages and the
// fixed texts of the reports, in Shift_JIS, each once. The Japanese text
// stands in the comment above its bytes; a limit that a message names is
// passed in through %d from the constant that enforces it.
#ifndef ZEB_SUPPORT_MESSAGES_H_
#define ZEB_SUPPORT_MESSAGES_H_

// ---- Console messages of the start-up --------------------------------------

// TEEN 専用 WEB ページ更新チェックツール %s v%s\n
// Arguments: program name, version.
inline constexpr char kMsgBanner[] =
    "TEEN \x90\xea\x97p WEB \x83y\x81[\x83W\x8dX\x90V\x83`\x83" "F\x83" "b\x83N\x83" "c\x81["
    "\x83\x8b %s v%s\n";

// プログラムのパス名が長すぎます (%d 文字まで): %s\n
// Arguments: limit, argument 0.
inline constexpr char kMsgProgramPathTooLong[] =
    "\x83v\x83\x8d\x83O\x83\x89\x83\x80\x82\xcc\x83p\x83X\x96\xbc\x82\xaa\x92\xb7\x82\xb7"
    "\x82\xac\x82\xdc\x82\xb7 (%d \x95\xb6\x8e\x9a\x82\xdc\x82\xc5): %s\n";

// 無効なオプションです: %s\n
// Arguments: the option after its prefix.
inline constexpr char kMsgInvalidOption[] =
    "\x96\xb3\x8c\xf8\x82\xc8\x83I\x83v\x83V\x83\x87\x83\x93\x82\xc5\x82\xb7: %s\n";

// 設定ファイルが見つかりません\n
inline constexpr char kMsgSettingsNotFound[] =
    "\x90\xdd\x92\xe8\x83t\x83@\x83" "C\x83\x8b\x82\xaa\x8c\xa9\x82\xc2\x82\xa9\x82\xe8\x82\xdc"
    "\x82\xb9\x82\xf1\n";

// 設定ファイルのパス名が長すぎます (%d 文字まで): %s\n
// Arguments: limit, path.
inline constexpr char kMsgSettingsPathTooLong[] =
    "\x90\xdd\x92\xe8\x83t\x83@\x83" "C\x83\x8b\x82\xcc\x83p\x83X\x96\xbc\x82\xaa\x92\xb7"
    "\x82\xb7\x82\xac\x82\xdc\x82\xb7 (%d \x95\xb6\x8e\x9a\x82\xdc\x82\xc5): %s\n";

// Arguments: program name.
inline constexpr char kMsgUsage[] =
    "[Usage] %s /opt\n"
    "        /c  chechk WEB page(s) update\n"
    "        /w  view zeb_link.htm by ESEWWW.EXE\n"
    "        /n  view zeb_new.htm  by ESEWWW.EXE\n"
    "        /a  view zeb_all.htm  by ESEWWW.EXE\n";

// ---- The check run ---------------------------------------------------------

// Arguments: page name, URL.
inline constexpr char kMsgNowChecking[] =
    "\x1b[36mnow checking <%s>\n"
    "(%s)\x1b[0m\n";

// WEB ページ取得でエラーが発生しました\n
inline constexpr char kMsgFetchFailed[] =
    "WEB \x83y\x81[\x83W\x8e\xe6\x93\xbe\x82\xc5\x83G\x83\x89\x81[\x82\xaa\x94\xad\x90\xb6"
    "\x82\xb5\x82\xdc\x82\xb5\x82\xbd\n";

// 設定ファイル解析でエラーが発生しました\n
inline constexpr char kMsgSettingsReadFailed[] =
    "\x90\xdd\x92\xe8\x83t\x83@\x83" "C\x83\x8b\x89\xf0\x90\xcd\x82\xc5\x83G\x83\x89\x81["
    "\x82\xaa\x94\xad\x90\xb6\x82\xb5\x82\xdc\x82\xb5\x82\xbd\n";

// リンク集の更新でエラーが発生しました\n
inline constexpr char kMsgLinkListFailed[] =
    "\x83\x8a\x83\x93\x83N\x8fW\x82\xcc\x8dX\x90V\x82\xc5\x83G\x83\x89\x81[\x82\xaa\x94\xad"
    "\x90\xb6\x82\xb5\x82\xdc\x82\xb5\x82\xbd\n";

// 設定ファイル更新でエラーが発生しました\n
inline constexpr char kMsgSettingsUpdateFailed[] =
    "\x90\xdd\x92\xe8\x83t\x83@\x83" "C\x83\x8b\x8dX\x90V\x82\xc5\x83G\x83\x89\x81[\x82\xaa"
    "\x94\xad\x90\xb6\x82\xb5\x82\xdc\x82\xb5\x82\xbd\n";

// %d 件の更新ページがありました。\n
// Arguments: count.
inline constexpr char kMsgUpdatedCount[] =
    "%d \x8c\x8f\x82\xcc\x8dX\x90V\x83y\x81[\x83W\x82\xaa\x82\xa0\x82\xe8\x82\xdc\x82\xb5"
    "\x82\xbd\x81" "B\n";

// [処理選択] W: ESEWWW を起動して ZEB_LINK.HTM を閲覧   Q: ZEB 終了\n
inline constexpr char kMsgViewerChoice[] =
    "[\x8f\x88\x97\x9d\x91I\x91\xf0] W: ESEWWW \x82\xf0\x8bN\x93\xae\x82\xb5\x82\xc4 ZEB_LINK.HT"
    "M \x82\xf0\x89{\x97\x97   Q: ZEB \x8fI\x97\xb9\n";

inline constexpr char kMsgPrompt[] =
    "ZEB >";

// ZEB: チェック対象ページがありませんでした\n
inline constexpr char kMsgNothingDue[] =
    "ZEB: \x83`\x83" "F\x83" "b\x83N\x91\xce\x8f\xdb\x83y\x81[\x83W\x82\xaa\x82\xa0\x82\xe8"
    "\x82\xdc\x82\xb9\x82\xf1\x82\xc5\x82\xb5\x82\xbd\n";

// ZEB: 更新されたページはありませんでした。\n
inline constexpr char kMsgNothingUpdated[] =
    "ZEB: \x8dX\x90V\x82\xb3\x82\xea\x82\xbd\x83y\x81[\x83W\x82\xcd\x82\xa0\x82\xe8\x82\xdc"
    "\x82\xb9\x82\xf1\x82\xc5\x82\xb5\x82\xbd\x81" "B\n";

inline constexpr char kMsgBye[] =
    "Bye !\n";

// ---- Files -----------------------------------------------------------------

// <%s> がオープンできません\n
// Arguments: path.
inline constexpr char kMsgCannotOpen[] =
    "<%s> \x82\xaa\x83I\x81[\x83v\x83\x93\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82\xf1\n";

// <%s> の読み込みに失敗しました\n
// Arguments: path.
inline constexpr char kMsgReadFailed[] =
    "<%s> \x82\xcc\x93\xc7\x82\xdd\x8d\x9e\x82\xdd\x82\xc9\x8e\xb8\x94s\x82\xb5\x82\xdc\x82\xb5"
    "\x82\xbd\n";

// <%s> への書き込みに失敗しました\n
// Arguments: path.
inline constexpr char kMsgWriteFailed[] =
    "<%s> \x82\xd6\x82\xcc\x8f\x91\x82\xab\x8d\x9e\x82\xdd\x82\xc9\x8e\xb8\x94s\x82\xb5\x82\xdc"
    "\x82\xb5\x82\xbd\n";

// ---- The settings file -----------------------------------------------------

// 設定ファイルに %d 文字を超える行があります\n<%s...>\n
// Arguments: limit, the line's start.
inline constexpr char kMsgLineTooLong[] =
    "\x90\xdd\x92\xe8\x83t\x83@\x83" "C\x83\x8b\x82\xc9 %d \x95\xb6\x8e\x9a\x82\xf0\x92\xb4"
    "\x82\xa6\x82\xe9\x8ds\x82\xaa\x82\xa0\x82\xe8\x82\xdc\x82\xb7\n"
    "<%s...>\n";

// %s が %d 文字を超えています\n<%s>\n
// Arguments: what, limit, line.
inline constexpr char kMsgValueTooLong[] =
    "%s \x82\xaa %d \x95\xb6\x8e\x9a\x82\xf0\x92\xb4\x82\xa6\x82\xc4\x82\xa2\x82\xdc\x82\xb7\n"
    "<%s>\n";

// INTERVAL は 0 から %d までの日数で指定して下さい\n<%s>\n
// Arguments: limit, line.
inline constexpr char kMsgIntervalRange[] =
    "INTERVAL \x82\xcd 0 \x82\xa9\x82\xe7 %d \x82\xdc\x82\xc5\x82\xcc\x93\xfa\x90\x94\x82\xc5"
    "\x8ew\x92\xe8\x82\xb5\x82\xc4\x89\xba\x82\xb3\x82\xa2\n"
    "<%s>\n";

// ページ名
// Arguments: what kMsgValueTooLong names for a block start line.
inline constexpr char kTextPageName[] =
    "\x83y\x81[\x83W\x96\xbc";

// SAVE_FILE にドライブ名が含まれています\n<%s>\n
// Arguments: line.
inline constexpr char kMsgSaveFileDrive[] =
    "SAVE_FILE \x82\xc9\x83h\x83\x89\x83" "C\x83u\x96\xbc\x82\xaa\x8a\xdc\x82\xdc\x82\xea"
    "\x82\xc4\x82\xa2\x82\xdc\x82\xb7\n"
    "<%s>\n";

// SAVE_FILE に上位ディレクトリ (..) は指定できません\n<%s>\n
// Arguments: line.
inline constexpr char kMsgSaveFileParent[] =
    "SAVE_FILE \x82\xc9\x8f\xe3\x88\xca\x83" "f\x83" "B\x83\x8c\x83N\x83g\x83\x8a (..) \x82\xcd"
    "\x8ew\x92\xe8\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82\xf1\n"
    "<%s>\n";

// 未知の項目があります: %s\n
// Arguments: line.
inline constexpr char kMsgUnknownItem[] =
    "\x96\xa2\x92m\x82\xcc\x8d\x80\x96\xda\x82\xaa\x82\xa0\x82\xe8\x82\xdc\x82\xb7: %s\n";

// <SAVE_DIR> の設定がありません\n
inline constexpr char kMsgNoSaveDir[] =
    "<SAVE_DIR> \x82\xcc\x90\xdd\x92\xe8\x82\xaa\x82\xa0\x82\xe8\x82\xdc\x82\xb9\x82\xf1\n";

// 設定ファイルの記述不備です\n%s\n
// Arguments: page name.
inline constexpr char kMsgBlockIncomplete[] =
    "\x90\xdd\x92\xe8\x83t\x83@\x83" "C\x83\x8b\x82\xcc\x8bL\x8fq\x95s\x94\xf5\x82\xc5\x82\xb7\n"
    "%s\n";

// <URL> の設定がありません\n
inline constexpr char kMsgNoUrl[] =
    "<URL> \x82\xcc\x90\xdd\x92\xe8\x82\xaa\x82\xa0\x82\xe8\x82\xdc\x82\xb9\x82\xf1\n";

// <SAVE_FILE> の設定がありません\n
inline constexpr char kMsgNoSaveFile[] =
    "<SAVE_FILE> \x82\xcc\x90\xdd\x92\xe8\x82\xaa\x82\xa0\x82\xe8\x82\xdc\x82\xb9\x82\xf1\n";

// 設定ファイルは元のままです\n
inline constexpr char kMsgSettingsUnchanged[] =
    "\x90\xdd\x92\xe8\x83t\x83@\x83" "C\x83\x8b\x82\xcd\x8c\xb3\x82\xcc\x82\xdc\x82\xdc\x82\xc5"
    "\x82\xb7\n";

// <%s> を <%s> に置き換えられませんでした\n
// Arguments: settings path, temporary path.
inline constexpr char kMsgSettingsNotReplaced[] =
    "<%s> \x82\xf0 <%s> \x82\xc9\x92u\x82\xab\x8a\xb7\x82\xa6\x82\xe7\x82\xea\x82\xdc\x82\xb9"
    "\x82\xf1\x82\xc5\x82\xb5\x82\xbd\n";

// <SAVE_DIR> はドライブ名を含むフルパス名で指定して下さい\n'%s'\n
// Arguments: value.
inline constexpr char kMsgSaveDirNotFull[] =
    "<SAVE_DIR> \x82\xcd\x83h\x83\x89\x83" "C\x83u\x96\xbc\x82\xf0\x8a\xdc\x82\xde\x83t\x83\x8b"
    "\x83p\x83X\x96\xbc\x82\xc5\x8ew\x92\xe8\x82\xb5\x82\xc4\x89\xba\x82\xb3\x82\xa2\n"
    "'%s'\n";

// <SAVE_DIR> は末尾の \ を含めて %d 文字以内で指定して下さい\n'%s'\n
// Arguments: limit, value.
inline constexpr char kMsgSaveDirTooLong[] =
    "<SAVE_DIR> \x82\xcd\x96\x96\x94\xf6\x82\xcc \\ \x82\xf0\x8a\xdc\x82\xdf\x82\xc4 %d \x95\xb6"
    "\x8e\x9a\x88\xc8\x93\xe0\x82\xc5\x8ew\x92\xe8\x82\xb5\x82\xc4\x89\xba\x82\xb3\x82\xa2\n"
    "'%s'\n";

// 無効なドライブです: %s\n
// Arguments: directory.
inline constexpr char kMsgInvalidDrive[] =
    "\x96\xb3\x8c\xf8\x82\xc8\x83h\x83\x89\x83" "C\x83u\x82\xc5\x82\xb7: %s\n";

// ディレクトリ作成に失敗しました: %s\n
// Arguments: directory.
inline constexpr char kMsgMkdirFailed[] =
    "\x83" "f\x83" "B\x83\x8c\x83N\x83g\x83\x8a\x8d\xec\x90\xac\x82\xc9\x8e\xb8\x94s\x82\xb5"
    "\x82\xdc\x82\xb5\x82\xbd: %s\n";

// ---- Fetching and storing --------------------------------------------------

// 作業ファイルのパス名が長すぎます: %s%s%s\n
// Arguments: directory, separator, name.
inline constexpr char kMsgWorkPathTooLong[] =
    "\x8d\xec\x8b\xc6\x83t\x83@\x83" "C\x83\x8b\x82\xcc\x83p\x83X\x96\xbc\x82\xaa\x92\xb7"
    "\x82\xb7\x82\xac\x82\xdc\x82\xb7: %s%s%s\n";

// 作業ディレクトリが作成できません: %s\n
// Arguments: parent directory.
inline constexpr char kMsgWorkDirFailed[] =
    "\x8d\xec\x8b\xc6\x83" "f\x83" "B\x83\x8c\x83N\x83g\x83\x8a\x82\xaa\x8d\xec\x90\xac\x82\xc5"
    "\x82\xab\x82\xdc\x82\xb9\x82\xf1: %s\n";

// Last-modified の値が長すぎます\n%s\n
// Arguments: response header path.
inline constexpr char kMsgLastModifiedTooLong[] =
    "Last-modified \x82\xcc\x92l\x82\xaa\x92\xb7\x82\xb7\x82\xac\x82\xdc\x82\xb7\n"
    "%s\n";

// HTTPGET.EXE の実行に失敗しました\n
inline constexpr char kMsgHttpgetFailed[] =
    "HTTPGET.EXE \x82\xcc\x8e\xc0\x8ds\x82\xc9\x8e\xb8\x94s\x82\xb5\x82\xdc\x82\xb5\x82\xbd\n";

// 受信ヘッダファイルが見つかりません\n%s\n
// Arguments: response header path.
inline constexpr char kMsgResponseHeaderMissing[] =
    "\x8e\xf3\x90M\x83w\x83" "b\x83_\x83t\x83@\x83" "C\x83\x8b\x82\xaa\x8c\xa9\x82\xc2\x82\xa9"
    "\x82\xe8\x82\xdc\x82\xb9\x82\xf1\n"
    "%s\n";

// 保存ファイルのパス名が長すぎます: %s%s\n
// Arguments: directory, SAVE_FILE.
inline constexpr char kMsgSavePathTooLong[] =
    "\x95\xdb\x91\xb6\x83t\x83@\x83" "C\x83\x8b\x82\xcc\x83p\x83X\x96\xbc\x82\xaa\x92\xb7"
    "\x82\xb7\x82\xac\x82\xdc\x82\xb7: %s%s\n";

// ページの保存に失敗しました: %s\n
// Arguments: page path.
inline constexpr char kMsgPageNotSaved[] =
    "\x83y\x81[\x83W\x82\xcc\x95\xdb\x91\xb6\x82\xc9\x8e\xb8\x94s\x82\xb5\x82\xdc\x82\xb5"
    "\x82\xbd: %s\n";

// ---- Reports ---------------------------------------------------------------

// HTML ファイルのパス名作成に失敗しました\n
inline constexpr char kMsgReportPathFailed[] =
    "HTML \x83t\x83@\x83" "C\x83\x8b\x82\xcc\x83p\x83X\x96\xbc\x8d\xec\x90\xac\x82\xc9\x8e\xb8"
    "\x94s\x82\xb5\x82\xdc\x82\xb5\x82\xbd\n";

// %s が見つかりません\n
// Arguments: report path.
inline constexpr char kMsgReportMissing[] =
    "%s \x82\xaa\x8c\xa9\x82\xc2\x82\xa9\x82\xe8\x82\xdc\x82\xb9\x82\xf1\n";

// ZEB_ALL.HTM が作成できませんでした\n
inline constexpr char kMsgAllListNotMade[] =
    "ZEB_ALL.HTM \x82\xaa\x8d\xec\x90\xac\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82\xf1\x82\xc5"
    "\x82\xb5\x82\xbd\n";

// 更新ページ URL リンク集
inline constexpr char kTextLinkListTitle[] =
    "\x8dX\x90V\x83y\x81[\x83W URL \x83\x8a\x83\x93\x83N\x8fW";

// ローカル更新ファイルリンク集
inline constexpr char kTextNewListTitle[] =
    "\x83\x8d\x81[\x83J\x83\x8b\x8dX\x90V\x83t\x83@\x83" "C\x83\x8b\x83\x8a\x83\x93\x83N\x8fW";

// 全ダウンロードページリスト
inline constexpr char kTextAllListTitle[] =
    "\x91S\x83_\x83" "E\x83\x93\x83\x8d\x81[\x83h\x83y\x81[\x83W\x83\x8a\x83X\x83g";

// 最終更新チェック日時: %s<BR><BR>\n
// Arguments: run date text.
inline constexpr char kHtmlLastCheckLine[] =
    "\x8d\xc5\x8fI\x8dX\x90V\x83`\x83" "F\x83" "b\x83N\x93\xfa\x8e\x9e: %s<BR><BR>\n";


#endif  // ZEB_SUPPORT_MESSAGES_H_
