/* The texts the setup program shows: the installer's messages where its messages file gives them,
 * else the bundled ones in the user's display language, English where that has none. An installer
 * whose messages give any of these texts has chosen its language: the ones it leaves out then come
 * in English, so that it never mixes its language with the user's. */
#include <stdlib.h>
#include <string.h>

#include "setup.h"

/* Each table names its entries, so that a text added later without a translation shows in English
 * instead of shifting the others. The uninstaller's texts go into the installation's list, one line
 * each, so they hold no line break. */
static const char* const kEnglish[TEXT_COUNT] = {
    [TEXT_CAPTION] = "%1 Setup",
    [TEXT_WELCOME] = "This will install %1 %2 from %3 on your computer.",
    [TEXT_FOLDER] = "Install to:",
    [TEXT_BROWSE] = "&Browse...",
    [TEXT_INSTALL] = "&Install",
    [TEXT_CANCEL] = "Cancel",
    [TEXT_INSTALLING] = "Installing %1...",
    [TEXT_PROGRESS] = "%1 of %2 MiB",
    [TEXT_DONE] = "%1 is installed.",
    [TEXT_START_PROGRAM] = "&Start %1",
    [TEXT_FINISH] = "&Finish",
    [TEXT_IN_USE] = "%1 is in use. Close the program that uses it, then choose Retry.",
    [TEXT_FAILED] = "Setup failed: %1\n\nNothing was changed.",
    [TEXT_CANCELLED] = "Setup was cancelled. Nothing was changed.",
    [TEXT_CONFIRM_CANCEL] = "Stop the installation? Nothing will be changed.",
    [TEXT_UNINSTALL_ASK] = "Remove %1 from your computer? Files you added to its folder are kept.",
    [TEXT_UNINSTALLED] = "%1 was removed.",
    [TEXT_RELATIVE_DIR] = "The folder must be a full path, such as C:\\Programs\\%1: %2",
    [TEXT_BROWSE_TITLE] = "Choose the folder to install to:",
    [TEXT_RESTART] = "Restart Windows to finish the installation.",
    [TEXT_LICENSE_INTRO] = "Please read the license agreement of %1. You must accept it to install.",
    [TEXT_ACCEPT] = "I &accept the license agreement",
    [TEXT_NEXT] = "&Next",
    [TEXT_DESKTOP] = "Create a &desktop shortcut",
    [TEXT_SPACE] = "Space required: %1 MiB. Space available: %2 MiB.",
    [TEXT_SPACE_UNKNOWN] = "Space required: %1 MiB.",
    [TEXT_SCOPE_USER] = "Install for &me only",
    [TEXT_SCOPE_MACHINE] = "Install for &everyone using this computer (needs administrator rights)",
    [TEXT_ANYWAY] = "%1.\n\nInstall anyway?",
    [TEXT_NOT_STARTED] = "This program installs what a Wexo installer carries; start the installer instead.",
    [TEXT_NO_INSTALLATION] = "This folder holds no installation to remove.",
    [TEXT_NOT_ALL_REMOVED] = "Some files could not be removed.",
    [TEXT_REPAIR_GONE] =
        "To repair %1, start its installer again: %2 is gone, or is not the file %1 was installed from.",
};

/* Strings here are UTF-8, since BundledText's result goes through WideOf, so the compiler has to
   keep the source bytes as UTF-8 for the umlauts to come out right. A placeholder must mean the
   same value as in the English entry, because the caller passes the same a1 to a3 whichever table
   is chosen. The quotation marks around Wiederholen are typographic ones and so don't end the C
   string. */
static const char* const kGerman[TEXT_COUNT] = {
    [TEXT_CAPTION] = "Installation von %1",
    [TEXT_WELCOME] = "Hiermit wird %1 %2 von %3 auf Ihrem Computer installiert.",
    [TEXT_FOLDER] = "Zielordner:",
    [TEXT_BROWSE] = "&Durchsuchen...",
    [TEXT_INSTALL] = "&Installieren",
    [TEXT_CANCEL] = "Abbrechen",
    [TEXT_INSTALLING] = "%1 wird installiert...",
    [TEXT_PROGRESS] = "%1 von %2 MiB",
    [TEXT_DONE] = "%1 wurde installiert.",
    [TEXT_START_PROGRAM] = "%1 &starten",
    [TEXT_FINISH] = "&Fertig stellen",
    [TEXT_IN_USE] =
        "%1 wird von einem anderen Programm verwendet. Schließen Sie dieses Programm, und klicken Sie "
        "dann auf „Wiederholen“.",
    [TEXT_FAILED] = "Die Installation ist fehlgeschlagen: %1\n\nEs wurde nichts geändert.",
    [TEXT_CANCELLED] = "Die Installation wurde abgebrochen. Es wurde nichts geändert.",
    [TEXT_CONFIRM_CANCEL] = "Möchten Sie die Installation abbrechen? Es wird nichts geändert.",
    [TEXT_UNINSTALL_ASK] =
        "Möchten Sie %1 von Ihrem Computer entfernen? Dateien, die Sie selbst im Programmordner "
        "angelegt haben, bleiben erhalten.",
    [TEXT_UNINSTALLED] = "%1 wurde entfernt.",
    [TEXT_RELATIVE_DIR] = "Geben Sie den Ordner als vollständigen Pfad an, z. B. C:\\Programme\\%1: %2",
    [TEXT_BROWSE_TITLE] = "Wählen Sie den Ordner, in den installiert werden soll:",
    [TEXT_RESTART] = "Starten Sie Windows neu, um die Installation abzuschließen.",
    [TEXT_LICENSE_INTRO] =
        "Bitte lesen Sie den Lizenzvertrag von %1. Sie müssen ihn annehmen, um die Installation "
        "fortzusetzen.",
    [TEXT_ACCEPT] = "Ich &akzeptiere den Lizenzvertrag",
    [TEXT_NEXT] = "&Weiter",
    [TEXT_DESKTOP] = "&Desktopverknüpfung erstellen",
    [TEXT_SPACE] = "Benötigter Speicherplatz: %1 MiB. Verfügbarer Speicherplatz: %2 MiB.",
    [TEXT_SPACE_UNKNOWN] = "Benötigter Speicherplatz: %1 MiB.",
    [TEXT_SCOPE_USER] = "Nur für &mich installieren",
    [TEXT_SCOPE_MACHINE] = "Für &alle Benutzer dieses Computers installieren (erfordert Administratorrechte)",
    [TEXT_ANYWAY] = "%1.\n\nTrotzdem installieren?",
    [TEXT_NOT_STARTED] =
        "Dieses Programm installiert den Inhalt eines Wexo-Installationsprogramms; starten Sie stattdessen "
        "das Installationsprogramm.",
    [TEXT_NO_INSTALLATION] = "Dieser Ordner enthält keine Installation, die entfernt werden kann.",
    [TEXT_NOT_ALL_REMOVED] = "Einige Dateien konnten nicht entfernt werden.",
    [TEXT_REPAIR_GONE] =
        "Starten Sie zum Reparieren von %1 das Installationsprogramm erneut: %2 ist nicht mehr vorhanden "
        "oder nicht die Datei, aus der %1 installiert wurde.",
};

/* Long entries are split into adjacent literals, which the compiler joins with nothing between
   them. The space before a closing quote is therefore part of the text: without it, "ajoutés à son
   " and "dossier" would run together. A comma between two such pieces would put the second one
   into the next id's slot. */
static const char* const kFrench[TEXT_COUNT] = {
    [TEXT_CAPTION] = "Installation de %1",
    [TEXT_WELCOME] = "Ce programme va installer %1 %2 de %3 sur votre ordinateur.",
    [TEXT_FOLDER] = "Dossier d'installation :",
    [TEXT_BROWSE] = "&Parcourir...",
    [TEXT_INSTALL] = "&Installer",
    [TEXT_CANCEL] = "Annuler",
    [TEXT_INSTALLING] = "Installation de %1 en cours...",
    [TEXT_PROGRESS] = "%1 sur %2 Mio",
    [TEXT_DONE] = "%1 est installé.",
    [TEXT_START_PROGRAM] = "&Lancer %1",
    [TEXT_FINISH] = "&Terminer",
    [TEXT_IN_USE] =
        "%1 est en cours d'utilisation. Fermez le programme qui l'utilise, puis choisissez Réessayer.",
    [TEXT_FAILED] = "L'installation a échoué : %1\n\nAucune modification n'a été apportée.",
    [TEXT_CANCELLED] = "L'installation a été annulée. Aucune modification n'a été apportée.",
    [TEXT_CONFIRM_CANCEL] = "Arrêter l'installation ? Aucune modification ne sera apportée.",
    [TEXT_UNINSTALL_ASK] =
        "Voulez-vous désinstaller %1 de votre ordinateur ? Les fichiers que vous avez ajoutés à son "
        "dossier sont conservés.",
    [TEXT_UNINSTALLED] = "%1 a été désinstallé.",
    [TEXT_RELATIVE_DIR] = "Le dossier doit être un chemin complet, par exemple C:\\Programmes\\%1 : %2",
    [TEXT_BROWSE_TITLE] = "Choisissez le dossier d'installation :",
    [TEXT_RESTART] = "Redémarrez Windows pour terminer l'installation.",
    [TEXT_LICENSE_INTRO] = "Lisez le contrat de licence de %1. Vous devez l'accepter pour installer.",
    [TEXT_ACCEPT] = "J'&accepte le contrat de licence",
    [TEXT_NEXT] = "&Suivant",
    [TEXT_DESKTOP] = "Créer un raccourci sur le &Bureau",
    [TEXT_SPACE] = "Espace requis : %1 Mio. Espace disponible : %2 Mio.",
    [TEXT_SPACE_UNKNOWN] = "Espace requis : %1 Mio.",
    [TEXT_SCOPE_USER] = "Installer pour &moi uniquement",
    [TEXT_SCOPE_MACHINE] =
        "Installer pour &tous les utilisateurs de cet ordinateur (droits d'administrateur requis)",
    [TEXT_ANYWAY] = "%1.\n\nInstaller quand même ?",
    [TEXT_NOT_STARTED] =
        "Ce programme installe le contenu d'un programme d'installation Wexo ; lancez plutôt le programme "
        "d'installation.",
    [TEXT_NO_INSTALLATION] = "Ce dossier ne contient aucune installation à supprimer.",
    [TEXT_NOT_ALL_REMOVED] = "Certains fichiers n'ont pas pu être supprimés.",
    [TEXT_REPAIR_GONE] =
        "Pour réparer %1, relancez son programme d'installation : %2 n'existe plus ou n'est pas le fichier à "
        "partir duquel %1 a été installé.",
};

/* The ampersand marks the letter that serves as the access key on a Windows control, so it sits on
   a letter of the translated word and differs from the English one where the word does: &Examinar
   here, &Browse there. Two controls shown together should not share a letter. */
static const char* const kSpanish[TEXT_COUNT] = {
    [TEXT_CAPTION] = "Instalación de %1",
    [TEXT_WELCOME] = "Se instalará %1 %2 de %3 en su equipo.",
    [TEXT_FOLDER] = "Carpeta de destino:",
    [TEXT_BROWSE] = "&Examinar...",
    [TEXT_INSTALL] = "&Instalar",
    [TEXT_CANCEL] = "Cancelar",
    [TEXT_INSTALLING] = "Instalando %1...",
    [TEXT_PROGRESS] = "%1 de %2 MiB",
    [TEXT_DONE] = "%1 se ha instalado.",
    [TEXT_START_PROGRAM] = "&Iniciar %1",
    [TEXT_FINISH] = "&Finalizar",
    [TEXT_IN_USE] = "%1 está en uso. Cierre el programa que lo utiliza y elija Reintentar.",
    [TEXT_FAILED] = "Error en la instalación: %1\n\nNo se ha realizado ningún cambio.",
    [TEXT_CANCELLED] = "Se ha cancelado la instalación. No se ha realizado ningún cambio.",
    [TEXT_CONFIRM_CANCEL] = "¿Desea detener la instalación? No se realizará ningún cambio.",
    [TEXT_UNINSTALL_ASK] =
        "¿Desea desinstalar %1 de su equipo? Los archivos que haya añadido a su carpeta se "
        "conservarán.",
    [TEXT_UNINSTALLED] = "%1 se ha desinstalado.",
    [TEXT_RELATIVE_DIR] = "La carpeta debe ser una ruta completa, como C:\\Programas\\%1: %2",
    [TEXT_BROWSE_TITLE] = "Elija la carpeta de instalación:",
    [TEXT_RESTART] = "Reinicie Windows para completar la instalación.",
    [TEXT_LICENSE_INTRO] = "Lea el contrato de licencia de %1. Debe aceptarlo para instalar.",
    [TEXT_ACCEPT] = "&Acepto el contrato de licencia",
    [TEXT_NEXT] = "&Siguiente",
    [TEXT_DESKTOP] = "Crear un acceso directo en el &escritorio",
    [TEXT_SPACE] = "Espacio necesario: %1 MiB. Espacio disponible: %2 MiB.",
    [TEXT_SPACE_UNKNOWN] = "Espacio necesario: %1 MiB.",
    [TEXT_SCOPE_USER] = "Instalar solo para &mí",
    [TEXT_SCOPE_MACHINE] =
        "Instalar para &todos los usuarios de este equipo (requiere derechos de administrador)",
    [TEXT_ANYWAY] = "%1.\n\n¿Desea instalar de todos modos?",
    [TEXT_NOT_STARTED] =
        "Este programa instala el contenido de un instalador de Wexo; inicie el instalador en su lugar.",
    [TEXT_NO_INSTALLATION] = "Esta carpeta no contiene ninguna instalación que quitar.",
    [TEXT_NOT_ALL_REMOVED] = "No se pudieron quitar algunos archivos.",
    [TEXT_REPAIR_GONE] =
        "Para reparar %1, vuelva a iniciar su instalador: %2 ya no existe o no es el archivo desde el que se "
        "instaló %1.",
};

/* Word order may differ from English because SetupText picks a value by the digit and not by its
   position. TEXT_PROGRESS names %2 before %1 here: with a1 "3" and a2 "10" it reads "10 MiB 中 3
   MiB". The access keys are Latin letters in parentheses after the label, as is usual for Japanese
   Windows programs. */
static const char* const kJapanese[TEXT_COUNT] = {
    [TEXT_CAPTION] = "%1 セットアップ",
    [TEXT_WELCOME] = "%3 の %1 %2 をこのコンピューターにインストールします。",
    [TEXT_FOLDER] = "インストール先フォルダー:",
    [TEXT_BROWSE] = "参照(&B)...",
    [TEXT_INSTALL] = "インストール(&I)",
    [TEXT_CANCEL] = "キャンセル",
    [TEXT_INSTALLING] = "%1 をインストールしています...",
    [TEXT_PROGRESS] = "%2 MiB 中 %1 MiB",
    [TEXT_DONE] = "%1 のインストールが完了しました。",
    [TEXT_START_PROGRAM] = "%1 を起動する(&S)",
    [TEXT_FINISH] = "完了(&F)",
    [TEXT_IN_USE] = "%1 は使用中です。使用しているプログラムを閉じてから、[再試行] を選んでください。",
    [TEXT_FAILED] = "セットアップに失敗しました: %1\n\n変更は行われていません。",
    [TEXT_CANCELLED] = "セットアップはキャンセルされました。変更は行われていません。",
    [TEXT_CONFIRM_CANCEL] = "インストールを中止しますか? 変更は行われません。",
    [TEXT_UNINSTALL_ASK] =
        "%1 をこのコンピューターからアンインストールしますか? フォルダーに追加したファイルは"
        "削除されずに残ります。",
    [TEXT_UNINSTALLED] = "%1 のアンインストールが完了しました。",
    [TEXT_RELATIVE_DIR] = "フォルダーは C:\\Programs\\%1 のような完全なパスで指定してください: %2",
    [TEXT_BROWSE_TITLE] = "インストール先のフォルダーを選んでください:",
    [TEXT_RESTART] = "インストールを完了するには、Windows を再起動してください。",
    [TEXT_LICENSE_INTRO] = "%1 の使用許諾契約をお読みください。インストールするには同意が必要です。",
    [TEXT_ACCEPT] = "使用許諾契約に同意する(&A)",
    [TEXT_NEXT] = "次へ(&N)",
    [TEXT_DESKTOP] = "デスクトップにショートカットを作成する(&D)",
    [TEXT_SPACE] = "必要な領域: %1 MiB。空き領域: %2 MiB。",
    [TEXT_SPACE_UNKNOWN] = "必要な領域: %1 MiB。",
    [TEXT_SCOPE_USER] = "自分だけにインストールする(&M)",
    [TEXT_SCOPE_MACHINE] = "このコンピューターのすべてのユーザーにインストールする (管理者権限が必要)(&E)",
    [TEXT_ANYWAY] = "%1。\n\nインストールを続行しますか?",
    [TEXT_NOT_STARTED] =
        "このプログラムは Wexo "
        "インストーラーの内容をインストールします。代わりにインストーラーを起動してください。",
    [TEXT_NO_INSTALLATION] = "このフォルダーには削除するインストールがありません。",
    [TEXT_NOT_ALL_REMOVED] = "一部のファイルを削除できませんでした。",
    [TEXT_REPAIR_GONE] =
        "%1 を修復するには、インストーラーをもう一度起動してください。%2 は見つからないか、%1 "
        "のインストール元のファイルではありません。",
};

/* Placeholders need no space around them: SetupText reads exactly one digit after the percent
   sign, so in "%1(&S)" or "%1：%2" the text that follows is copied as it stands. The same rule
   means that "%12" would be value 1 followed by the character 2. */
static const char* const kChineseSimplified[TEXT_COUNT] = {
    [TEXT_CAPTION] = "%1 安装程序",
    [TEXT_WELCOME] = "将在您的计算机上安装 %3 的 %1 %2。",
    [TEXT_FOLDER] = "安装位置：",
    [TEXT_BROWSE] = "浏览(&B)...",
    [TEXT_INSTALL] = "安装(&I)",
    [TEXT_CANCEL] = "取消",
    [TEXT_INSTALLING] = "正在安装 %1...",
    [TEXT_PROGRESS] = "%1 / %2 MiB",
    [TEXT_DONE] = "%1 已安装完成。",
    [TEXT_START_PROGRAM] = "启动 %1(&S)",
    [TEXT_FINISH] = "完成(&F)",
    [TEXT_IN_USE] = "%1 正在使用中。请关闭正在使用它的程序，然后选择“重试”。",
    [TEXT_FAILED] = "安装失败：%1\n\n未做任何更改。",
    [TEXT_CANCELLED] = "安装已取消，未做任何更改。",
    [TEXT_CONFIRM_CANCEL] = "要停止安装吗？不会做任何更改。",
    [TEXT_UNINSTALL_ASK] = "要从您的计算机上卸载 %1 吗？您自己添加到其文件夹中的文件将会保留。",
    [TEXT_UNINSTALLED] = "%1 已卸载。",
    [TEXT_RELATIVE_DIR] = "文件夹必须是完整路径，例如 C:\\Programs\\%1：%2",
    [TEXT_BROWSE_TITLE] = "请选择安装文件夹：",
    [TEXT_RESTART] = "请重新启动 Windows 以完成安装。",
    [TEXT_LICENSE_INTRO] = "请阅读 %1 的许可协议。您必须接受该协议才能安装。",
    [TEXT_ACCEPT] = "我接受许可协议(&A)",
    [TEXT_NEXT] = "下一步(&N)",
    [TEXT_DESKTOP] = "创建桌面快捷方式(&D)",
    [TEXT_SPACE] = "所需空间：%1 MiB。可用空间：%2 MiB。",
    [TEXT_SPACE_UNKNOWN] = "所需空间：%1 MiB。",
    [TEXT_SCOPE_USER] = "仅为我安装(&M)",
    [TEXT_SCOPE_MACHINE] = "为这台计算机的所有用户安装(需要管理员权限)(&E)",
    [TEXT_ANYWAY] = "%1。\n\n仍要安装吗？",
    [TEXT_NOT_STARTED] = "此程序安装 Wexo 安装程序所携带的内容；请改为启动安装程序。",
    [TEXT_NO_INSTALLATION] = "此文件夹中没有可删除的安装。",
    [TEXT_NOT_ALL_REMOVED] = "某些文件无法删除。",
    [TEXT_REPAIR_GONE] = "要修复 %1，请再次启动其安装程序：%2 已不存在，或不是安装 %1 时所用的文件。",
};

/* The display language's table by its primary language; Chinese only in its simplified script,
 * since a reader of the traditional one is better served by English than by the other script. */
static const char* const* BundledTable(void) {
  /* This is the language of the user's Windows interface, not the regional format for dates and
     numbers. A LANGID holds the primary language in its low 10 bits and the sublanguage in the 6
     above them: 0x0C07, German as used in Austria, splits into primary 0x07 and sub 3. */
  const LANGID language = GetUserDefaultUILanguage();
  const WORD sub = SUBLANGID(language);
  /* Switching on the primary language alone lets regional variants share a table: German from
     Austria or Switzerland gets kGerman like German from Germany. */
  switch (PRIMARYLANGID(language)) {
    case LANG_GERMAN:
      return kGerman;
    case LANG_FRENCH:
      return kFrench;
    case LANG_SPANISH:
      return kSpanish;
    case LANG_JAPANESE:
      return kJapanese;
    case LANG_CHINESE:
      /* The sublanguage stands in for the script here. 0x0804 (China) and 0x1004 (Singapore) get
         the simplified table, while 0x0404 (Taiwan) and 0x0C04 (Hong Kong) get English. */
      return sub == SUBLANG_CHINESE_SIMPLIFIED || sub == SUBLANG_CHINESE_SINGAPORE ? kChineseSimplified
                                                                                   : kEnglish;
    /* A language without a table ends here, so the result is never null and BundledText can index
       it without a check. A new language needs its table and a case above. */
    default:
      return kEnglish;
  }
}

/* Tells whether the installer has chosen its language, by asking for its messages one by one until
   one has content. A single hit is enough: an installer that gives just TEXT_DONE gets English for
   the rest, even on a German system. Nothing is remembered between calls, so the scan runs again
   for each text that falls back to the bundled ones. */
static int GivesOwnTexts(wexo_installer* installer) {
  /* A null installer ends the loop before its first step and gives 0, which leaves the display
     language in force. The TEXT_ values themselves are the numbers wexo_message is asked for, so
     renumbering them would change which message an existing installer's text is taken for. */
  for (int id = 0; installer != NULL && id < TEXT_COUNT; ++id) {
    const char* own = wexo_message(installer, (unsigned)id);
    /* An empty message counts as left out, the same test SetupText makes; if the two differed, an
       empty entry could switch the language without supplying a text. */
    if (own != NULL && own[0] != '\0') return 1;
  }
  return 0;
}

/* The UTF-8 text of id where the installer's messages leave it out. */
static const char* BundledText(wexo_installer* installer, int id) {
  /* The language is decided first and the entry looked up second, so the installer's choice of
     language overrides the user's. id indexes the table directly and must lie from 0 to TEXT_COUNT
     - 1. */
  const char* const* table = GivesOwnTexts(installer) ? kEnglish : BundledTable();
  /* An id the table doesn't name is a null pointer, as C zeroes array elements without an
     initializer; that is how a missing translation is told from a present one. */
  const char* text = table[id] != NULL ? table[id] : kEnglish[id];
  /* The last resort for an id that even kEnglish lacks: an empty string, so that callers never get
     null. */
  return text != NULL ? text : "";
}

/* Converts in two calls: the first measures, the second fills a buffer of exactly that size. The
   caller frees the result. Null means that the conversion failed or memory ran out. */
static wchar_t* Convert(UINT codePage, const char* text) {
  /* The length -1 makes Windows read up to the terminating null and count it too, so n needs no
     extra 1 and the result comes out terminated. "für" is four bytes in UTF-8 plus the null, and
     gives n = 4. */
  const int n = MultiByteToWideChar(codePage, 0, text, -1, NULL, 0);
  /* Even an empty string gives n = 1, so 0 here is a real failure, such as a code page this system
     doesn't have. */
  if (n <= 0) return NULL;
  wchar_t* wide = (wchar_t*)malloc((size_t)n * sizeof *wide);
  if (wide != NULL) MultiByteToWideChar(codePage, 0, text, -1, wide, n);
  return wide;
}

/* Null is taken as an empty string, so a null result always means failure and not a missing
   argument. SetupText relies on this for the values its caller leaves out. The caller frees the
   result. */
wchar_t* WideOf(const char* utf8) { return Convert(CP_UTF8, utf8 != NULL ? utf8 : ""); }

/* The way back from WideOf, with the same measure-then-fill steps, except that n counts bytes
   here: "ü" is one wide character but needs three bytes with its null. The caller frees the
   result. */
char* Utf8Of(const wchar_t* wide) {
  /* The last two arguments must be null for CP_UTF8; Windows rejects the call if a default
     character or its flag is asked for. */
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide, -1, NULL, 0, NULL, NULL);
  if (n <= 0) return NULL;
  char* utf8 = (char*)malloc((size_t)n);
  if (utf8 != NULL) WideCharToMultiByte(CP_UTF8, 0, wide, -1, utf8, n, NULL, NULL);
  return utf8;
}

/* Builds one finished text: takes the installer's own message or else the bundled one, converts it
   to wide characters, then replaces %1, %2 and %3 by a1, a2 and a3. The values are read as UTF-8
   whatever code page the pattern came in. With the English table, TEXT_CAPTION and a1 "Demo" give
   "Demo Setup". The caller frees the result and must be ready for null, returned when the pattern
   can't be converted or memory runs out. */
wchar_t* SetupText(wexo_installer* installer, int id, const char* a1, const char* a2, const char* a3) {
  const char* own = installer != NULL ? wexo_message(installer, (unsigned)id) : NULL;
  wchar_t* pattern;
  if (own != NULL && own[0] != '\0') {
    /* The installer's messages come in a code page of its own, unlike the bundled UTF-8 texts, so
       they can't go through WideOf. Where it reports 0, the system's ANSI code page is used. */
    const unsigned codePage = wexo_messages_code_page(installer);
    pattern = Convert(codePage != 0 ? codePage : CP_ACP, own);
  } else {
    pattern = WideOf(BundledText(installer, id));
  }
  /* Leaving here needs no cleanup, as the values are converted only afterwards. */
  if (pattern == NULL) return NULL;
  /* A null argument becomes an empty string, so its placeholder vanishes from the text. An entry
     is null only if its conversion failed, and then the placeholder stays visible as written. */
  wchar_t* values[3] = {WideOf(a1), WideOf(a2), WideOf(a3)};
  /* Room is the pattern, its null and four times each value. For "%1 Setup" with "Demo" that is 8
     + 1 + 16 = 25 characters, of which "Demo Setup" and its null use 11. */
  size_t room = wcslen(pattern) + 1;
  for (int i = 0; i < 3; ++i) room += values[i] != NULL ? wcslen(values[i]) * 4 : 0;
  wchar_t* text = (wchar_t*)malloc(room * sizeof *text);
  size_t n = 0;
  /* One pass over the pattern; inserted values are not scanned again, so a value that itself
     contains "%2" is shown literally. If malloc failed, the loop is skipped and control still
     reaches the frees below. */
  for (const wchar_t* p = pattern; text != NULL && *p != L'\0'; ++p) {
    /* Each value is put in once per mention, so a text naming %1 twice still fits: room counts 4. */
    if (p[0] == L'%' && p[1] >= L'1' && p[1] <= L'3' && values[p[1] - L'1'] != NULL) {
      const wchar_t* v = values[p[1] - L'1'];
      const size_t length = wcslen(v);
      /* A fifth or later mention may exceed the room. The text then ends before that value, with
         space kept for the null, instead of writing past the buffer. */
      if (n + length + 1 > room) break;
      memcpy(text + n, v, length * sizeof *v);
      n += length;
      /* Steps over the digit; the loop's own step then passes the percent sign's second place, so
         neither character of the placeholder is copied. */
      ++p;
    } else if (n + 2 <= room) {
      /* Everything else is copied as it is, including a percent sign not followed by 1 to 3. There
         is no escape for it: "%%1" gives a percent sign followed by value 1. */
      text[n++] = *p;
    }
  }
  /* Both branches above leave at least one character free, so n is at most room - 1 here. */
  if (text != NULL) text[n] = L'\0';
  for (int i = 0; i < 3; ++i) free(values[i]);
  free(pattern);
  return text;
}
