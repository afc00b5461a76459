// Every text of ZEB's own that a user reads: the console messages and the
// fixed texts of the reports, in Shift_JIS, each once. The Japanese text
// stands in the comment above its bytes; a limit that a message names is
// passed in through %d from the constant that enforces it.
#ifndef ZEB_SUPPORT_MESSAGES_H_
#define ZEB_SUPPORT_MESSAGES_H_

// The text of message (a constant of this file, known by its address) in
// the user's language: the English catalog's where the locale asks for a
// language other than Japanese, else message itself. Every text printed
// with dos_puts or dos_printf, or made into a Status, goes through it on
// its way; a message printed any other way is passed through it first.
const char* localized(const char* message);

// The same for a message that counts something (its English has a form
// for one and one for more): the form for count.
const char* localized_count(const char* message, long count);

// ---- Console messages of the start-up --------------------------------------

// TEEN 専用 WEB ページ更新チェックツール %s v%s\n
// Arguments: program name, version.
inline constexpr char kMsgBanner[] =
    "TEEN \x90\xea\x97\x70 WEB \x83\x79\x81\x5b\x83\x57\x8d\x58\x90\x56\x83\x60\x83\x46\x83\x62"
    "\x83\x4e\x83\x63\x81\x5b\x83\x8b %s v%s\n";

// プログラムのパス名が長すぎます (%d 文字まで): %s\n
// Arguments: limit, argument 0.
inline constexpr char kMsgProgramPathTooLong[] =
    "\x83\x76\x83\x8d\x83\x4f\x83\x89\x83\x80\x82\xcc\x83\x70\x83\x58\x96\xbc\x82\xaa\x92\xb7"
    "\x82\xb7\x82\xac\x82\xdc\x82\xb7 (%d \x95\xb6\x8e\x9a\x82\xdc\x82\xc5): %s\n";

// 無効なオプションです: %s\n
// Arguments: the option after its prefix.
inline constexpr char kMsgInvalidOption[] =
    "\x96\xb3\x8c\xf8\x82\xc8\x83\x49\x83\x76\x83\x56\x83\x87\x83\x93\x82\xc5\x82\xb7: %s\n";

// 設定ファイルが見つかりません\n
inline constexpr char kMsgSettingsNotFound[] =
    "\x90\xdd\x92\xe8\x83\x74\x83\x40\x83\x43\x83\x8b\x82\xaa\x8c\xa9\x82\xc2\x82\xa9\x82\xe8"
    "\x82\xdc\x82\xb9\x82\xf1\n";

// 設定ファイルが大きすぎます (%d バイト未満): %s\n
// Arguments: limit, path.
inline constexpr char kMsgSettingsTooLarge[] =
    "\x90\xdd\x92\xe8\x83\x74\x83\x40\x83\x43\x83\x8b\x82\xaa\x91\xe5\x82\xab\x82\xb7\x82\xac"
    "\x82\xdc\x82\xb7 (%d \x83\x6f\x83\x43\x83\x67\x96\xa2\x96\x9e): %s\n";

// この設定ファイルは別の ZEB がチェック中です: %s\n
// Arguments: settings path.
inline constexpr char kMsgCheckRunning[] =
    "\x82\xb1\x82\xcc\x90\xdd\x92\xe8\x83\x74\x83\x40\x83\x43\x83\x8b\x82\xcd\x95\xca\x82\xcc ZE"
    "B \x82\xaa\x83\x60\x83\x46\x83\x62\x83\x4e\x92\x86\x82\xc5\x82\xb7: %s\n";

// 設定ファイルのパス名が長すぎます (%d 文字まで): %s\n
// Arguments: limit, path.
inline constexpr char kMsgSettingsPathTooLong[] =
    "\x90\xdd\x92\xe8\x83\x74\x83\x40\x83\x43\x83\x8b\x82\xcc\x83\x70\x83\x58\x96\xbc\x82\xaa"
    "\x92\xb7\x82\xb7\x82\xac\x82\xdc\x82\xb7 (%d \x95\xb6\x8e\x9a\x82\xdc\x82\xc5): %s\n";

// Arguments: program name.
inline constexpr char kMsgUsage[] =
    "[Usage] %s /opt\n"
    "        /c   check WEB page(s) update\n"
    "        /c+  check every page, due or not\n"
    "        /r   check, and report only what changed (for cron)\n"
    "        /t NAME  show the text page NAME (@name or SAVE_FILE) is compared by\n"
    "        /w   view zeb_link.htm by ESEWWW.EXE\n"
    "        /n   view zeb_new.htm  by ESEWWW.EXE\n"
    "        /d   view zeb_diff.htm by ESEWWW.EXE\n"
    "        /a   view zeb_all.htm  by ESEWWW.EXE\n"
    "        /h   this help\n"
    "        after /c, at the ZEB > prompt: W zeb_link.htm, D zeb_diff.htm, Q quit\n";

// What --help adds to the usage: what /t shows.
inline constexpr char kMsgUsageMore[] =
    "        /t fetches the page now and marks each line: '  ' compared, '~ ' compared\n"
    "            with the matches of IGNORE = /pattern/ taken out, '- ' left out by IGNORE\n";

// The answer to --version.
// Arguments: version.
inline constexpr char kMsgVersion[] = "zeb %s\n";

// /t の後にページ名か SAVE_FILE を指定して下さい\n
inline constexpr char kMsgShowTextNoName[] =
    "/t \x82\xcc\x8c\xe3\x82\xc9\x83y\x81[\x83W\x96\xbc\x82\xa9 SAVE_FILE \x82\xf0\x8ew\x92"
    "\xe8\x82\xb5\x82\xc4\x89\xba\x82\xb3\x82\xa2\n";

// ページ名か SAVE_FILE が %s のページはありません\n
// Arguments: the name as given.
inline constexpr char kMsgShowTextNoPage[] =
    "\x83y\x81[\x83W\x96\xbc\x82\xa9 SAVE_FILE \x82\xaa %s \x82\xcc\x83y\x81[\x83W\x82\xcd"
    "\x82\xa0\x82\xe8\x82\xdc\x82\xb9\x82\xf1\n";

// 比較する行 %d 行、IGNORE で除いた行 %d 行\n
// Arguments: lines compared, lines left out.
inline constexpr char kMsgShowTextCount[] =
    "\x94\xe4\x8ar\x82\xb7\x82\xe9\x8ds %d \x8ds\x81"
    "AIGNORE \x82\xc5\x8f\x9c\x82\xa2\x82"
    "\xbd\x8ds %d \x8ds\n";

// ---- The check run ---------------------------------------------------------

// Arguments: page name, URL.
inline constexpr char kMsgNowChecking[] =
    "\x1b[36mnow checking <%s>\n"
    "(%s)\x1b[0m\n";

// The same without colour, when NO_COLOR asks for none.
// Arguments: page name, URL.
inline constexpr char kMsgNowCheckingPlain[] =
    "now checking <%s>\n"
    "(%s)\n";

// WEB ページ取得でエラーが発生しました\n
inline constexpr char kMsgFetchFailed[] =
    "WEB \x83\x79\x81\x5b\x83\x57\x8e\xe6\x93\xbe\x82\xc5\x83\x47\x83\x89\x81\x5b\x82\xaa"
    "\x94\xad\x90\xb6\x82\xb5\x82\xdc\x82\xb5\x82\xbd\n";

// 設定ファイル解析でエラーが発生しました\n
inline constexpr char kMsgSettingsReadFailed[] =
    "\x90\xdd\x92\xe8\x83\x74\x83\x40\x83\x43\x83\x8b\x89\xf0\x90\xcd\x82\xc5\x83\x47\x83\x89"
    "\x81\x5b\x82\xaa\x94\xad\x90\xb6\x82\xb5\x82\xdc\x82\xb5\x82\xbd\n";

// リンク集の更新でエラーが発生しました\n
inline constexpr char kMsgLinkListFailed[] =
    "\x83\x8a\x83\x93\x83\x4e\x8f\x57\x82\xcc\x8d\x58\x90\x56\x82\xc5\x83\x47\x83\x89\x81\x5b"
    "\x82\xaa\x94\xad\x90\xb6\x82\xb5\x82\xdc\x82\xb5\x82\xbd\n";

// 設定ファイル更新でエラーが発生しました\n
inline constexpr char kMsgSettingsUpdateFailed[] =
    "\x90\xdd\x92\xe8\x83\x74\x83\x40\x83\x43\x83\x8b\x8d\x58\x90\x56\x82\xc5\x83\x47\x83\x89"
    "\x81\x5b\x82\xaa\x94\xad\x90\xb6\x82\xb5\x82\xdc\x82\xb5\x82\xbd\n";

// %d 件の更新ページがありました。\n
// Arguments: count.
inline constexpr char kMsgUpdatedCount[] =
    "%d \x8c\x8f\x82\xcc\x8d\x58\x90\x56\x83\x79\x81\x5b\x83\x57\x82\xaa\x82\xa0\x82\xe8\x82\xdc"
    "\x82\xb5\x82\xbd\x81\x42\n";

// [処理選択] W: ESEWWW を起動して ZEB_LINK.HTM を閲覧   D: ZEB_DIFF.HTM を閲覧   Q: ZEB 終了\n
inline constexpr char kMsgViewerChoice[] =
    "[\x8f\x88\x97\x9d\x91I\x91\xf0] W: ESEWWW \x82\xf0\x8bN\x93\xae\x82\xb5\x82\xc4 ZEB_LI"
    "NK.HTM \x82\xf0\x89{\x97\x97   D: ZEB_DIFF.HTM \x82\xf0\x89{\x97\x97   Q: ZEB \x8fI"
    "\x97\xb9\n";

inline constexpr char kMsgPrompt[] = "ZEB >";

// ZEB: チェック対象ページがありませんでした\n
inline constexpr char kMsgNothingDue[] =
    "ZEB: \x83\x60\x83\x46\x83\x62\x83\x4e\x91\xce\x8f\xdb\x83\x79\x81\x5b\x83\x57\x82\xaa"
    "\x82\xa0\x82\xe8\x82\xdc\x82\xb9\x82\xf1\x82\xc5\x82\xb5\x82\xbd\n";

// ZEB: 更新されたページはありませんでした。\n
inline constexpr char kMsgNothingUpdated[] =
    "ZEB: \x8d\x58\x90\x56\x82\xb3\x82\xea\x82\xbd\x83\x79\x81\x5b\x83\x57\x82\xcd\x82\xa0"
    "\x82\xe8\x82\xdc\x82\xb9\x82\xf1\x82\xc5\x82\xb5\x82\xbd\x81\x42\n";

inline constexpr char kMsgBye[] = "Bye !\n";

// %d 件のページが取得できませんでした\n
// Arguments: count.
inline constexpr char kMsgPagesNotFetched[] =
    "%d \x8c\x8f\x82\xcc\x83\x79\x81\x5b\x83\x57\x82\xaa\x8e\xe6\x93\xbe\x82\xc5\x82\xab\x82\xdc"
    "\x82\xb9\x82\xf1\x82\xc5\x82\xb5\x82\xbd\n";

// Arguments: page name, URL.
inline constexpr char kMsgPageNotFetched[] = "  %s <%s>\n";

// ---- Files -----------------------------------------------------------------

// <%s> がオープンできません\n
// Arguments: path.
inline constexpr char kMsgCannotOpen[] =
    "<%s> \x82\xaa\x83\x49\x81\x5b\x83\x76\x83\x93\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82\xf1\n";

// <%s> の読み込みに失敗しました\n
// Arguments: path.
inline constexpr char kMsgReadFailed[] =
    "<%s> \x82\xcc\x93\xc7\x82\xdd\x8d\x9e\x82\xdd\x82\xc9\x8e\xb8\x94\x73\x82\xb5\x82\xdc"
    "\x82\xb5\x82\xbd\n";

// <%s> への書き込みに失敗しました\n
// Arguments: path.
inline constexpr char kMsgWriteFailed[] =
    "<%s> \x82\xd6\x82\xcc\x8f\x91\x82\xab\x8d\x9e\x82\xdd\x82\xc9\x8e\xb8\x94\x73\x82\xb5"
    "\x82\xdc\x82\xb5\x82\xbd\n";

// ---- The settings file -----------------------------------------------------

// 設定ファイルに %d 文字を超える行があります\n<%s...>\n
// Arguments: limit, the line's start.
inline constexpr char kMsgLineTooLong[] =
    "\x90\xdd\x92\xe8\x83\x74\x83\x40\x83\x43\x83\x8b\x82\xc9 %d \x95\xb6\x8e\x9a\x82\xf0"
    "\x92\xb4\x82\xa6\x82\xe9\x8d\x73\x82\xaa\x82\xa0\x82\xe8\x82\xdc\x82\xb7\n"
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
    "\x8e\x77\x92\xe8\x82\xb5\x82\xc4\x89\xba\x82\xb3\x82\xa2\n"
    "<%s>\n";

// ページ名
// Arguments: what kMsgValueTooLong names for a block start line.
inline constexpr char kTextPageName[] = "\x83\x79\x81\x5b\x83\x57\x96\xbc";

// SAVE_FILE にドライブ名が含まれています\n<%s>\n
// Arguments: line.
inline constexpr char kMsgSaveFileDrive[] =
    "SAVE_FILE \x82\xc9\x83\x68\x83\x89\x83\x43\x83\x75\x96\xbc\x82\xaa\x8a\xdc\x82\xdc\x82\xea"
    "\x82\xc4\x82\xa2\x82\xdc\x82\xb7\n"
    "<%s>\n";

// SAVE_FILE に上位ディレクトリ (..) は指定できません\n<%s>\n
// Arguments: line.
inline constexpr char kMsgSaveFileParent[] =
    "SAVE_FILE \x82\xc9\x8f\xe3\x88\xca\x83\x66\x83\x42\x83\x8c\x83\x4e\x83\x67\x83\x8a (..) "
    "\x82\xcd\x8e\x77\x92\xe8\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82\xf1\n"
    "<%s>\n";

// SAVE_FILE に設定ファイルやリンク集のファイルは指定できません\n<%s>\n
// Arguments: line.
inline constexpr char kMsgSaveFileReserved[] =
    "SAVE_FILE \x82\xc9\x90\xdd\x92\xe8\x83\x74\x83\x40\x83\x43\x83\x8b\x82\xe2\x83\x8a\x83\x93"
    "\x83\x4e\x8f\x57\x82\xcc\x83\x74\x83\x40\x83\x43\x83\x8b\x82\xcd\x8e\x77\x92\xe8\x82\xc5"
    "\x82\xab\x82\xdc\x82\xb9\x82\xf1\n"
    "<%s>\n";

// 未知の項目があります: %s\n
// Arguments: line.
inline constexpr char kMsgUnknownItem[] =
    "\x96\xa2\x92\x6d\x82\xcc\x8d\x80\x96\xda\x82\xaa\x82\xa0\x82\xe8\x82\xdc\x82\xb7: %s\n";

// <SAVE_DIR> の設定がありません\n
inline constexpr char kMsgNoSaveDir[] =
    "<SAVE_DIR> \x82\xcc\x90\xdd\x92\xe8\x82\xaa\x82\xa0\x82\xe8\x82\xdc\x82\xb9\x82\xf1\n";

// 設定ファイルの記述不備です\n%s\n
// Arguments: page name.
inline constexpr char kMsgBlockIncomplete[] =
    "\x90\xdd\x92\xe8\x83\x74\x83\x40\x83\x43\x83\x8b\x82\xcc\x8b\x4c\x8f\x71\x95\x73\x94\xf5"
    "\x82\xc5\x82\xb7\n"
    "%s\n";

// <URL> の設定がありません\n
inline constexpr char kMsgNoUrl[] =
    "<URL> \x82\xcc\x90\xdd\x92\xe8\x82\xaa\x82\xa0\x82\xe8\x82\xdc\x82\xb9\x82\xf1\n";

// <SAVE_FILE> の設定がありません\n
inline constexpr char kMsgNoSaveFile[] =
    "<SAVE_FILE> \x82\xcc\x90\xdd\x92\xe8\x82\xaa\x82\xa0\x82\xe8\x82\xdc\x82\xb9\x82\xf1\n";

// CHANGE は LAST_MODIFIED か CONTENT で指定して下さい\n<%s>\n
// Arguments: line.
inline constexpr char kMsgBadChange[] =
    "CHANGE \x82\xcd LAST_MODIFIED \x82\xa9 CONTENT \x82\xc5\x8e\x77\x92\xe8\x82\xb5\x82\xc4"
    "\x89\xba\x82\xb3\x82\xa2\n"
    "<%s>\n";

// ON_ERROR は STOP か CONTINUE で指定して下さい\n<%s>\n
// Arguments: line.
inline constexpr char kMsgBadOnError[] =
    "ON_ERROR \x82\xcd STOP \x82\xa9 CONTINUE \x82\xc5\x8e\x77\x92\xe8\x82\xb5\x82\xc4\x89\xba"
    "\x82\xb3\x82\xa2\n"
    "<%s>\n";

// FETCH_AHEAD は 1 から %d までの数で指定して下さい\n<%s>\n
// Arguments: limit, line.
inline constexpr char kMsgBadFetchAhead[] =
    "FETCH_AHEAD \x82\xcd 1 \x82\xa9\x82\xe7 %d \x82\xdc\x82\xc5\x82\xcc\x90\x94\x82\xc5"
    "\x8e\x77\x92\xe8\x82\xb5\x82\xc4\x89\xba\x82\xb3\x82\xa2\n"
    "<%s>\n";

// IGNORE は 1 ブロックに %d 行までです\n<%s>\n
// Arguments: limit, line.
inline constexpr char kMsgTooManyIgnores[] =
    "IGNORE \x82\xcd 1 \x83\x75\x83\x8d\x83\x62\x83\x4e\x82\xc9 %d \x8d\x73\x82\xdc\x82\xc5"
    "\x82\xc5\x82\xb7\n"
    "<%s>\n";

// 設定ファイルは元のままです\n
inline constexpr char kMsgSettingsUnchanged[] =
    "\x90\xdd\x92\xe8\x83\x74\x83\x40\x83\x43\x83\x8b\x82\xcd\x8c\xb3\x82\xcc\x82\xdc\x82\xdc"
    "\x82\xc5\x82\xb7\n";

// <%s> を <%s> に置き換えられませんでした\n
// Arguments: settings path, temporary path.
inline constexpr char kMsgSettingsNotReplaced[] =
    "<%s> \x82\xf0 <%s> \x82\xc9\x92\x75\x82\xab\x8a\xb7\x82\xa6\x82\xe7\x82\xea\x82\xdc\x82\xb9"
    "\x82\xf1\x82\xc5\x82\xb5\x82\xbd\n";

// <SAVE_DIR> はドライブ名を含むフルパス名で指定して下さい\n'%s'\n
// Arguments: value.
inline constexpr char kMsgSaveDirNotFull[] =
    "<SAVE_DIR> \x82\xcd\x83\x68\x83\x89\x83\x43\x83\x75\x96\xbc\x82\xf0\x8a\xdc\x82\xde\x83\x74"
    "\x83\x8b\x83\x70\x83\x58\x96\xbc\x82\xc5\x8e\x77\x92\xe8\x82\xb5\x82\xc4\x89\xba\x82\xb3"
    "\x82\xa2\n"
    "'%s'\n";

// <SAVE_DIR> は末尾の \ を含めて %d 文字以内で指定して下さい\n'%s'\n
// Arguments: limit, value.
inline constexpr char kMsgSaveDirTooLong[] =
    "<SAVE_DIR> \x82\xcd\x96\x96\x94\xf6\x82\xcc \\ \x82\xf0\x8a\xdc\x82\xdf\x82\xc4 %d \x95\xb6"
    "\x8e\x9a\x88\xc8\x93\xe0\x82\xc5\x8e\x77\x92\xe8\x82\xb5\x82\xc4\x89\xba\x82\xb3\x82\xa2\n"
    "'%s'\n";

// 無効なドライブです: %s\n
// Arguments: directory.
inline constexpr char kMsgInvalidDrive[] =
    "\x96\xb3\x8c\xf8\x82\xc8\x83\x68\x83\x89\x83\x43\x83\x75\x82\xc5\x82\xb7: %s\n";

// ディレクトリ作成に失敗しました: %s\n
// Arguments: directory.
inline constexpr char kMsgMkdirFailed[] =
    "\x83\x66\x83\x42\x83\x8c\x83\x4e\x83\x67\x83\x8a\x8d\xec\x90\xac\x82\xc9\x8e\xb8\x94\x73"
    "\x82\xb5\x82\xdc\x82\xb5\x82\xbd: %s\n";

// ドライブ %s: はどのディレクトリにも割り当てられていません。
//   ZEB_DRIVE_%s にディレクトリを設定して下さい\n
// Arguments: drive letter, drive letter.
inline constexpr char kMsgDriveNotAssigned[] =
    "\x83\x68\x83\x89\x83\x43\x83\x75 %s: \x82\xcd\x82\xc7\x82\xcc\x83\x66\x83\x42\x83\x8c"
    "\x83\x4e\x83\x67\x83\x8a\x82\xc9\x82\xe0\x8a\x84\x82\xe8\x93\x96\x82\xc4\x82\xe7\x82\xea"
    "\x82\xc4\x82\xa2\x82\xdc\x82\xb9\x82\xf1\x81\x42ZEB_DRIVE_%s \x82\xc9\x83\x66\x83\x42"
    "\x83\x8c\x83\x4e\x83\x67\x83\x8a\x82\xf0\x90\xdd\x92\xe8\x82\xb5\x82\xc4\x89\xba\x82\xb3"
    "\x82\xa2\n";

// ---- Fetching and storing --------------------------------------------------

// 作業ファイルのパス名が長すぎます: %s%s%s\n
// Arguments: directory, separator, name.
inline constexpr char kMsgWorkPathTooLong[] =
    "\x8d\xec\x8b\xc6\x83\x74\x83\x40\x83\x43\x83\x8b\x82\xcc\x83\x70\x83\x58\x96\xbc\x82\xaa"
    "\x92\xb7\x82\xb7\x82\xac\x82\xdc\x82\xb7: %s%s%s\n";

// 作業ディレクトリのパス名に改行が含まれています: %s\n
// Arguments: the work directory, each line end in it shown as '?'.
inline constexpr char kMsgWorkDirLineEnd[] =
    "\x8d\xec\x8b\xc6\x83\x66\x83\x42\x83\x8c\x83\x4e\x83\x67\x83\x8a\x82\xcc\x83\x70\x83\x58"
    "\x96\xbc\x82\xc9\x89\xfc\x8d\x73\x82\xaa\x8a\xdc\x82\xdc\x82\xea\x82\xc4\x82\xa2"
    "\x82\xdc\x82\xb7: %s\n";

// 作業ディレクトリが作成できません: %s\n
// Arguments: parent directory.
inline constexpr char kMsgWorkDirFailed[] =
    "\x8d\xec\x8b\xc6\x83\x66\x83\x42\x83\x8c\x83\x4e\x83\x67\x83\x8a\x82\xaa\x8d\xec\x90\xac"
    "\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82\xf1: %s\n";

// Last-modified の値が長すぎます\n%s\n
// Arguments: response header path.
inline constexpr char kMsgLastModifiedTooLong[] =
    "Last-modified \x82\xcc\x92\x6c\x82\xaa\x92\xb7\x82\xb7\x82\xac\x82\xdc\x82\xb7\n"
    "%s\n";

// HTTPGET.EXE の実行に失敗しました\n
inline constexpr char kMsgHttpgetFailed[] =
    "HTTPGET.EXE \x82\xcc\x8e\xc0\x8d\x73\x82\xc9\x8e\xb8\x94\x73\x82\xb5\x82\xdc\x82\xb5"
    "\x82\xbd\n";

// The fetcher ran and could not fetch the page: it said why itself.
// ページを取得できませんでした\n
inline constexpr char kMsgFetcherFailedPage[] =
    "\x83y\x81[\x83W\x82\xf0\x8e\xe6\x93\xbe\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82\xf1\x82"
    "\xc5\x82\xb5\x82\xbd\n";

// 受信ヘッダファイルが見つかりません\n%s\n
// Arguments: response header path.
inline constexpr char kMsgResponseHeaderMissing[] =
    "\x8e\xf3\x90\x4d\x83\x77\x83\x62\x83\x5f\x83\x74\x83\x40\x83\x43\x83\x8b\x82\xaa\x8c\xa9"
    "\x82\xc2\x82\xa9\x82\xe8\x82\xdc\x82\xb9\x82\xf1\n"
    "%s\n";

// 作業ファイルの番号が範囲外です: %d (%d まで)\n
// Arguments: slot number, the highest.
inline constexpr char kMsgWorkSlotOutOfRange[] =
    "\x8d\xec\x8b\xc6\x83\x74\x83\x40\x83\x43\x83\x8b\x82\xcc\x94\xd4\x8d\x86\x82\xaa"
    "\x94\xcd\x88\xcd\x8a\x4f\x82\xc5\x82\xb7: %d (%d \x82\xdc\x82\xc5)\n";

// 保存の記録が長すぎます: %s\n
// Arguments: journal path.
inline constexpr char kMsgJournalRecordTooLong[] =
    "\x95\xdb\x91\xb6\x82\xcc\x8b\x4c\x98\x5e\x82\xaa\x92\xb7\x82\xb7\x82\xac\x82\xdc"
    "\x82\xb7: %s\n";

// 保存ファイルのパス名が長すぎます: %s%s\n
// Arguments: directory, SAVE_FILE.
inline constexpr char kMsgSavePathTooLong[] =
    "\x95\xdb\x91\xb6\x83\x74\x83\x40\x83\x43\x83\x8b\x82\xcc\x83\x70\x83\x58\x96\xbc\x82\xaa"
    "\x92\xb7\x82\xb7\x82\xac\x82\xdc\x82\xb7: %s%s\n";

// SAVE_FILE のディレクトリがシンボリックリンクです: %s\n
// Arguments: directory.
inline constexpr char kMsgSaveDirLink[] =
    "SAVE_FILE \x82\xcc\x83\x66\x83\x42\x83\x8c\x83\x4e\x83\x67\x83\x8a\x82\xaa\x83\x56\x83\x93"
    "\x83\x7b\x83\x8a\x83\x62\x83\x4e\x83\x8a\x83\x93\x83\x4e\x82\xc5\x82\xb7: %s\n";

// ページの保存に失敗しました: %s\n
// Arguments: page path.
inline constexpr char kMsgPageNotSaved[] =
    "\x83\x79\x81\x5b\x83\x57\x82\xcc\x95\xdb\x91\xb6\x82\xc9\x8e\xb8\x94\x73\x82\xb5\x82\xdc"
    "\x82\xb5\x82\xbd: %s\n";

// ---- Reports ---------------------------------------------------------------

// HTML ファイルのパス名作成に失敗しました\n
inline constexpr char kMsgReportPathFailed[] =
    "HTML \x83\x74\x83\x40\x83\x43\x83\x8b\x82\xcc\x83\x70\x83\x58\x96\xbc\x8d\xec\x90\xac"
    "\x82\xc9\x8e\xb8\x94\x73\x82\xb5\x82\xdc\x82\xb5\x82\xbd\n";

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
    "\x8d\x58\x90\x56\x83\x79\x81\x5b\x83\x57 URL \x83\x8a\x83\x93\x83\x4e\x8f\x57";

// \n%s\n(%s)\n: an updated page in the report of /r, its changes after it
inline constexpr char kMsgReportPage[] = "\n%s\n(%s)\n";

// %s は移転しました: %s\n
inline constexpr char kMsgPageMoved[] =
    "%s \x82\xcd\x88\xda\x93]\x82\xb5\x82\xdc\x82\xb5\x82\xbd: %s\n";

// 更新内容
inline constexpr char kTextDiffListTitle[] = "\x8d\x58\x90\x56\x93\xe0\x97\x65";

// ローカル更新ファイルリンク集
inline constexpr char kTextNewListTitle[] =
    "\x83\x8d\x81\x5b\x83\x4a\x83\x8b\x8d\x58\x90\x56\x83\x74\x83\x40\x83\x43\x83\x8b\x83\x8a"
    "\x83\x93\x83\x4e\x8f\x57";

// 全ダウンロードページリスト
inline constexpr char kTextAllListTitle[] =
    "\x91\x53\x83\x5f\x83\x45\x83\x93\x83\x8d\x81\x5b\x83\x68\x83\x79\x81\x5b\x83\x57\x83\x8a"
    "\x83\x58\x83\x67";

// 最終更新チェック日時: %s<BR><BR>\n
// Arguments: run date text.
inline constexpr char kHtmlLastCheckLine[] =
    "\x8d\xc5\x8f\x49\x8d\x58\x90\x56\x83\x60\x83\x46\x83\x62\x83\x4e\x93\xfa\x8e\x9e: %s<BR><BR"
    ">\n";

// ---- What ZEB_DIFF.HTM and the report of /r say of a change ---------------
// English in every language but the catalog's own (UTF-8 text, ASCII).

// Arguments: count.
inline constexpr char kTextLinesLeftOut[] = "... %ld lines left out ...";

inline constexpr char kTextNewPage[] = "new page";

inline constexpr char kTextTooLargeToCompare[] = "too large to compare";

inline constexpr char kTextMarkupChanged[] = "The text is the same; the markup changed.";

inline constexpr char kTextLinesReordered[] = "The same lines, in another order.";

inline constexpr char kTextNotComparedKind[] = "not a text page: not compared";

inline constexpr char kTextNewCopyUnreadable[] = "the new copy cannot be read";

// Before an address that one side has and the other has not.
inline constexpr char kTextLinkMark[] = "link ";

// ---- Hints for a newcomer, each a line after the message it explains ------

//   ドライブ %s: のディレクトリ %s (ZEB_DRIVE_%s) がありません\n
// Arguments: drive letter, host directory, drive letter.
inline constexpr char kMsgDriveDirMissing[] =
    "  \x83\x68\x83\x89\x83\x43\x83\x75 %s: \x82\xcc\x83\x66\x83\x42\x83\x8c\x83\x4e\x83\x67"
    "\x83\x8a %s (ZEB_DRIVE_%s) \x82\xaa\x82\xa0\x82\xe8\x82\xdc\x82\xb9\x82\xf1\n";

//   探した場所: %s (カレントディレクトリ), %s\n
// Arguments: file name, path.
inline constexpr char kMsgSettingsLookedFor[] =
    "  \x92\x54\x82\xb5\x82\xbd\x8f\xea\x8f\x8a: %s (\x83\x4a\x83\x8c\x83\x93\x83\x67\x83\x66"
    "\x83\x42\x83\x8c\x83\x4e\x83\x67\x83\x8a), %s\n";

//   %d 行目の %s は ZEB の知らない項目なので読み飛ばします\n
// Arguments: line number, key.
inline constexpr char kMsgUnknownHeaderKey[] =
    "  %d \x8ds\x96\xda\x82\xcc %s \x82\xcd ZEB \x82\xcc\x92m\x82\xe7\x82\xc8\x82\xa2\x8d\x80"
    "\x96\xda\x82\xc8\x82\xcc\x82\xc5\x93\xc7\x82\xdd\x94\xf2\x82\xce\x82\xb5\x82\xdc\x82\xb7\n";

//   %s はカレントディレクトリにも PATH にも見つかりません\n
// Arguments: program name.
inline constexpr char kMsgProgramNotFound[] =
    "  %s \x82\xcd\x83\x4a\x83\x8c\x83\x93\x83\x67\x83\x66\x83\x42\x83\x8c\x83\x4e\x83\x67"
    "\x83\x8a\x82\xc9\x82\xe0 PATH \x82\xc9\x82\xe0\x8c\xa9\x82\xc2\x82\xa9\x82\xe8\x82\xdc"
    "\x82\xb9\x82\xf1\n";

// ロックファイルが作成できないため、チェックしません: %s\n
// Arguments: path.
inline constexpr char kMsgLockFailed[] =
    "\x83\x8d\x83\x62\x83\x4e\x83\x74\x83\x40\x83\x43\x83\x8b\x82\xaa\x8d\xec\x90\xac\x82\xc5"
    "\x82\xab\x82\xc8\x82\xa2\x82\xbd\x82\xdf\x81\x41\x83\x60\x83\x46\x83\x62\x83\x4e\x82\xb5"
    "\x82\xdc\x82\xb9\x82\xf1: %s\n";

// 設定ファイルに別の名前 (ハードリンク)
// があるため、チェックしません。二つの名前から同時にチェックされないよう、名前を一つにして下さい:
// %s\n Arguments: path.
inline constexpr char kMsgSettingsHardLinked[] =
    "\x90\xdd\x92\xe8\x83\x74\x83\x40\x83\x43\x83\x8b\x82\xc9\x95\xca\x82\xcc\x96\xbc\x91\x4f"
    " (\x83\x6e\x81\x5b\x83\x68\x83\x8a\x83\x93\x83\x4e) \x82\xaa\x82\xa0\x82\xe9\x82\xbd\x82"
    "\xdf\x81\x41\x83\x60\x83\x46\x83\x62\x83\x4e\x82\xb5\x82\xdc\x82\xb9\x82\xf1\x81\x42\x93"
    "\xf1\x82\xc2\x82\xcc\x96\xbc\x91\x4f\x82\xa9\x82\xe7\x93\xaf\x8e\x9e\x82\xc9\x83\x60\x83"
    "\x46\x83\x62\x83\x4e\x82\xb3\x82\xea\x82\xc8\x82\xa2\x82\xe6\x82\xa4\x81\x41\x96\xbc\x91"
    "\x4f\x82\xf0\x88\xea\x82\xc2\x82\xc9\x82\xb5\x82\xc4\x89\xba\x82\xb3\x82\xa2: %s\n";

// この保存ディレクトリは別の ZEB がチェック中です: %s\n
// Arguments: the save directory.
inline constexpr char kMsgSaveDirCheckRunning[] =
    "\x82\xb1\x82\xcc\x95\xdb\x91\xb6\x83\x66\x83\x42\x83\x8c\x83\x4e\x83\x67\x83\x8a\x82\xcd"
    "\x95\xca\x82\xcc ZEB \x82\xaa\x83\x60\x83\x46\x83\x62\x83\x4e\x92\x86\x82\xc5\x82\xb7: %"
    "s\n";

// httpget.exe は受信ヘッダを書きませんでした: %s\n
// Arguments: path.
inline constexpr char kMsgFetcherWroteNoHeader[] =
    "httpget.exe \x82\xcd\x8e\xf3\x90\x4d\x83\x77\x83\x62\x83\x5f\x82\xf0\x8f\x91\x82\xab\x82"
    "\xdc\x82\xb9\x82\xf1\x82\xc5\x82\xb5\x82\xbd: %s\n";

// httpget.exe の答えが信用できないため、このページは取得できませんでした\n
inline constexpr char kMsgFetcherUntrusted[] =
    "httpget.exe \x82\xcc\x93\x9a\x82\xa6\x82\xaa\x90M\x97p\x82\xc5\x82\xab\x82\xc8\x82\xa2"
    "\x82\xbd\x82\xdf\x81"
    "A\x82\xb1\x82\xcc\x83y\x81[\x83W\x82\xcd\x8e\xe6\x93\xbe\x82\xc5"
    "\x82\xab\x82\xdc\x82\xb9\x82\xf1\x82\xc5\x82\xb5\x82\xbd\n";

// %s の応答を待っています (%d 秒)
// Arguments: the host, seconds waited. Shown at a terminal only, rewritten in place.
inline constexpr char kMsgWaitingFor[] =
    "%s \x82\xcc\x89\x9e\x93\x9a\x82\xf0\x91\xd2\x82\xc1\x82\xc4\x82\xa2\x82\xdc\x82\xb7 (%"
    "d \x95"
    "b)";

// SELECT は %d 行までです\n<%s>\n
// Arguments: the most, line.
inline constexpr char kMsgTooManySelects[] =
    "SELECT \x82\xcd %d \x8ds\x82\xdc\x82\xc5\x82\xc5\x82\xb7\n<%s>\n";

// ORDER は PAGE か ANY で指定して下さい\n<%s>\n
// Arguments: line.
inline constexpr char kMsgBadOrder[] =
    "ORDER \x82\xcd PAGE \x82\xa9 ANY \x82\xc5\x8ew\x92\xe8\x82\xb5\x82\xc4\x89\xba\x82\xb3"
    "\x82\xa2\n<%s>\n";

//   %s は ZEB の知らない項目なので読み飛ばします: <%s>\n
// Arguments: key, line.
inline constexpr char kMsgUnknownBlockKey[] =
    "  %s \x82\xcd ZEB \x82\xcc\x92m\x82\xe7\x82\xc8\x82\xa2\x8d\x80\x96\xda\x82\xc8\x82"
    "\xcc\x82\xc5\x93\xc7\x82\xdd\x94\xf2\x82\xce\x82\xb5\x82\xdc\x82\xb7: <%s>\n";
// ---- The watched part of a page ------------------------------------------

// SELECT の値がありません\n
inline constexpr char kMsgSelectEmpty[] =
    "SELECT \x82\xcc\x92l\x82\xaa\x82\xa0\x82\xe8\x82\xdc\x82\xb9\x82\xf1\n";

// SELECT の %d 文字目「%s」が読めません: %s\n
// Arguments: position (in characters, from 1), the character, the value.
inline constexpr char kMsgSelectBadChar[] =
    "SELECT \x82\xcc %d \x95\xb6\x8e\x9a\x96\xda\x81u%s\x81v\x82\xaa\x93\xc7\x82\xdf\x82"
    "\xdc\x82\xb9\x82\xf1: %s\n";

// SELECT が途中で終わっています: %s\n
// Arguments: the value.
inline constexpr char kMsgSelectUnfinished[] =
    "SELECT \x82\xaa\x93r\x92\x86\x82\xc5\x8fI\x82\xed\x82\xc1\x82\xc4\x82\xa2\x82\xdc\x82"
    "\xb7: %s\n";

// SELECT の XPath が評価できません: %s\n
// Arguments: the value.
inline constexpr char kMsgSelectNotEvaluated[] =
    "SELECT \x82\xcc XPath \x82\xaa\x95]\x89\xbf\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82\xf1: %"
    "s\n";

// SELECT に合う部分がありません (SELECT matched nothing): %s\n
// Arguments: the values, as written, between commas.
inline constexpr char kMsgSelectMatchedNothing[] =
    "SELECT \x82\xc9\x8d\x87\x82\xa4\x95\x94\x95\xaa\x82\xaa\x82\xa0\x82\xe8\x82\xdc\x82"
    "\xb9\x82\xf1 (SELECT matched nothing): %s\n";

// ページのテキストが %d バイトを超えるため比較できません\n
// Arguments: limit.
inline constexpr char kMsgPageTextTooLarge[] =
    "\x83y\x81[\x83W\x82\xcc\x83"
    "e\x83L\x83X\x83g\x82\xaa %d \x83o\x83"
    "C\x83g\x82\xf0\x92"
    "\xb4\x82\xa6\x82\xe9\x82\xbd\x82\xdf\x94\xe4\x8ar\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82"
    "\xf1\n";

// ---- The watched text of a page --------------------------------------------

// IGNORE の正規表現が正しくありません (%d 文字目): %s\n
// Arguments: the position in the pattern (characters, the first 1), the
// regular expression library's reason.
inline constexpr char kMsgBadIgnorePattern[] =
    "IGNORE \x82\xcc\x90\xb3\x8bK\x95\x5c\x8c\xbb\x82\xaa\x90\xb3\x82\xb5\x82\xad\x82\xa0"
    "\x82\xe8\x82\xdc\x82\xb9\x82\xf1 (%d \x95\xb6\x8e\x9a\x96\xda): %s\n";

// IGNORE の正規表現を行に当てられませんでした: %s\n
// Arguments: the regular expression library's reason.
inline constexpr char kMsgIgnorePatternFailed[] =
    "IGNORE \x82\xcc\x90\xb3\x8bK\x95\x5c\x8c\xbb\x82\xf0\x8ds\x82\xc9\x93\x96\x82\xc4\x82"
    "\xe7\x82\xea\x82\xdc\x82\xb9\x82\xf1\x82\xc5\x82\xb5\x82\xbd: %s\n";

// ---- Commands after a run ---------------------------------------------------

// %s のコマンドが終了ステータス %d で終わりました\n
// Arguments: the key (ON_UPDATE, ON_FAILURE), the exit status.
inline constexpr char kMsgCommandStatus[] =
    "%s \x82\xcc\x83R\x83}\x83\x93\x83h\x82\xaa\x8fI\x97\xb9\x83X\x83"
    "e\x81[\x83^\x83X %d "
    "\x82\xc5\x8fI\x82\xed\x82\xe8\x82\xdc\x82\xb5\x82\xbd\n";

// %s のコマンドがシグナル %d で終わりました\n
// Arguments: the key, the signal number.
inline constexpr char kMsgCommandSignal[] =
    "%s \x82\xcc\x83R\x83}\x83\x93\x83h\x82\xaa\x83V\x83O\x83i\x83\x8b %d \x82\xc5\x8fI\x82"
    "\xed\x82\xe8\x82\xdc\x82\xb5\x82\xbd\n";

// %s のコマンドが %d 秒以内に終わらないため、止めました\n
// Arguments: the key, the time limit in seconds.
inline constexpr char kMsgCommandTimedOut[] =
    "%s \x82\xcc\x83R\x83}\x83\x93\x83h\x82\xaa %d \x95"
    "b\x88\xc8\x93\xe0\x82\xc9\x8fI\x82"
    "\xed\x82\xe7\x82\xc8\x82\xa2\x82\xbd\x82\xdf\x81"
    "A\x8e~\x82\xdf\x82\xdc\x82\xb5\x82"
    "\xbd\n";

// %s のコマンドを実行できません: %s\n
// Arguments: the key, the reason.
inline constexpr char kMsgCommandNotRun[] =
    "%s \x82\xcc\x83R\x83}\x83\x93\x83h\x82\xf0\x8e\xc0\x8ds\x82\xc5\x82\xab\x82\xdc\x82"
    "\xb9\x82\xf1: %s\n";

#endif  // ZEB_SUPPORT_MESSAGES_H_
