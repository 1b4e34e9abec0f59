export { BackupStatusCard } from './BackupStatusCard';
export { RestorePanel } from './RestorePanel';
