import { Badge } from '../../kit';
import type { ImportListing, ListedLines } from '../../backup/backupApi';

/** "5行目", or "5〜9行目" for a run. */
function linesLabel(run: ListedLines): string {
  return run.record === run.lastRecord ? `${run.record}行目` : `${run.record}〜${run.lastRecord}行目`;
}

/** What the listing counts ("2行を取り込みませんでした ・ 1行は読み替えて取り込みました"). */
export function listingTitle(listing: ImportListing): string {
  const parts: string[] = [];
  if (listing.leftOutLines > 0) parts.push(`${listing.leftOutLines}行を取り込みませんでした`);
  if (listing.notedLines > 0) parts.push(`${listing.notedLines}行は読み替えて取り込みました`);
  return parts.join(' ・ ');
}

/** The first few runs with their reasons ("2行目: …、3〜5行目: … ほか"). */
export function listingText(listing: ImportListing): string {
  const shown = listing.listed.slice(0, 5).map((run) => `${linesLabel(run)}: ${run.reason}`);
  return shown.join('、') + (listing.listed.length > shown.length || listing.unlistedRuns > 0 ? ' ほか' : '');
}

/** Every listed run of the last import with its reason; lines left out and lines taken told apart. */
export function ImportListedLines({ listing }: { listing: ImportListing }) {
  if (listing.listed.length === 0) return null;
  return (
    <div className="text-xs text-zinc-600 dark:text-zinc-300" data-testid="import-listed">
      <p className="font-medium">{listingTitle(listing)}</p>
      <ul className="mt-1 max-h-48 space-y-1 overflow-y-auto">
        {listing.listed.map((run) => (
          <li key={`${run.record}-${run.taken}-${run.reason}`} className="flex items-baseline gap-2">
            <span className="shrink-0 tabular-nums">{linesLabel(run)}</span>
            <Badge variant={run.taken ? 'warning' : 'danger'} className="shrink-0">
              {run.taken ? '取り込み済み' : '取り込まず'}
            </Badge>
            <span>{run.reason}</span>
          </li>
        ))}
      </ul>
      {listing.unlistedRuns > 0 && (
        <p className="mt-1 text-zinc-500 dark:text-zinc-400">{`ほか${listing.unlistedRuns}件は表示していません`}</p>
      )}
    </div>
  );
}
