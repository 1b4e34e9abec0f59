export { ProcedureOptionGroups } from './procedure_groups';
