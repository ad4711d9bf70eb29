import { isBrowser } from '../bridge';

/** What the screens say about where the data is kept: true for the program as it runs. */
export interface DataPlaceTexts {
  /** The wizard's welcome step. */
  welcome: string;
  /** The line under the wizard's card. */
  wizardNote: string;
  /** The data-location card's closing line. */
  locationNote: string;
  /** The settings' backup card. */
  backupNote: string;
  /** Where the data-management screen's backups go. */
  backupsGoTo: string;
}

const DESKTOP: DataPlaceTexts = {
  welcome: 'データはすべてこのコンピューターに保存されます。',
  wizardNote: 'データはこのコンピューター内にのみ保存されます。クラウド登録は不要です。',
  locationNote: 'すべてのデータはこのコンピューター内にのみ保存されます。クラウド登録は不要です。',
  backupNote: 'データはSQLiteとしてこのコンピューターに保存されます。自動バックアップで安全を確保してください。',
  backupsGoTo: 'アプリのデータフォルダ（backups/）',
};

const BROWSER_GONE = 'ページを閉じたり再読み込みしたりすると、データはすべて消えます。';

const BROWSER: DataPlaceTexts = {
  welcome: 'ブラウザーモードでは、データはこのページの中にだけあり、ページを閉じると消えます。',
  wizardNote: 'ブラウザーモードでは、ディスクには何も保存されません。' + BROWSER_GONE,
  locationNote:
    'ディスクには何も保存されません。' + BROWSER_GONE + '残したいデータはバックアップをダウンロードしてください。',
  backupNote:
    'ブラウザーモードでは、データはこのページのメモリ内にだけあります。残したいデータはバックアップをダウンロードしてください。',
  backupsGoTo: 'ダウンロード（このページのメモリ内の backups/ にも保持）',
};

export function dataPlaceTexts(): DataPlaceTexts {
  return isBrowser() ? BROWSER : DESKTOP;
}
