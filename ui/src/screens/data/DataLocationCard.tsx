import { useEffect, useState } from 'react';
import { call, isBrowser } from '../../bridge';
import { dataPlaceTexts } from '../../app/platformTexts';
import { Card, CardContent, CardHeader, CardTitle } from '../../kit';

const DB_FILE_NAME = 'velmora-finance.db';

/** The desktop's configuration folder as the shell reports it; null until it has answered. */
function useConfigFolder(): string | null {
  const [folder, setFolder] = useState<string | null>(null);
  useEffect(() => {
    if (isBrowser()) return undefined;
    let current = true;
    call<string>('path.appConfigDir').then(
      (path) => current && setFolder(path),
      (error: unknown) => console.error('configuration folder lookup failed', error),
    );
    return () => {
      current = false;
    };
  }, []);
  return folder;
}

/** Where the data lives: the database file in the configuration folder, or in browser mode nowhere on disk. */
export function DataLocationCard() {
  const folder = useConfigFolder();
  const browser = isBrowser();
  return (
    <Card className="mt-4">
      <CardHeader>
        <CardTitle>データの場所</CardTitle>
      </CardHeader>
      <CardContent className="flex flex-col gap-1 text-sm text-zinc-600 dark:text-zinc-300">
        {browser ? (
          <>
            <p>データベース: このページのメモリ内（ファイルはありません）</p>
            <p>保存先: なし（ブラウザーモード）</p>
          </>
        ) : (
          <>
            <p>
              データベースファイル: <span className="font-mono">{DB_FILE_NAME}</span>
            </p>
            <p>
              {'保存先: アプリのデータフォルダ（'}
              <span className="break-all font-mono" data-testid="config-folder">
                {folder === null ? '…' : folder + '/'}
              </span>
              {'）'}
            </p>
          </>
        )}
        <p>{dataPlaceTexts().locationNote}</p>
      </CardContent>
    </Card>
  );
}
