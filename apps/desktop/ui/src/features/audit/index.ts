export { tableName } from './table_name';
