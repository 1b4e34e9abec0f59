export { usersQuery } from './queries';
